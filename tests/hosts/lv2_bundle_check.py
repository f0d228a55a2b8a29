#!/usr/bin/env python3
"""Checks the finished LV2 bundle the way LV2 tools read it: valid against the LV2
vocabularies (lv2_validate), and with the plug-in's name, author, class, version, ports,
editor and presets as hosts should see them."""

import os
import re
import subprocess
import sys

PLUGIN = "urn:tarnwick:kestrin"
LV2 = "http://lv2plug.in/ns/lv2core#"
DOAP = "http://usefulinc.com/ns/doap#"
RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#"
RDFS = "http://www.w3.org/2000/01/rdf-schema#"

QUALITIES = {"Standard": 0.0, "High": 1.0, "Best": 2.0}
SATURATION_TYPES = {"Tape": 0.0, "Tube": 1.0, "Transistor": 2.0, "Diode": 3.0}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(command, env=None):
    result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=120)
    return result.returncode, result.stdout + result.stderr


def read_triples(path):
    """The Turtle file as (subject, predicate, object) with literals reduced to their text."""
    code, text = run(["sordi", "-i", "turtle", "-o", "ntriples", "file://" + path])
    check(code == 0, f"sordi cannot read {path}: {text.strip()}")
    triples = []
    for line in text.splitlines():
        match = re.match(r'^(\S+) (\S+) (.*) \.$', line)
        if match:
            # Blank nodes are named anew in each file: keep each file's apart.
            triples.append(tuple(path + term if term.startswith("_:") else term_value(term) for term in match.groups()))
    return triples


def term_value(term):
    literal = re.match(r'^"(.*)"(\^\^<.*>|@.*)?$', term)
    if literal:
        return literal.group(1)
    return term[1:-1] if term.startswith("<") else term


def objects(triples, subject, predicate):
    return [o for s, p, o in triples if s == subject and p == predicate]


def processor_parameters(probe):
    """The processor's parameters in their order: {id: (kind, default, minimum, maximum)}, and
    the IDs of those that presets carry."""
    code, text = run([probe, "parameters"])
    check(code == 0, f"host-probe parameters failed: {text}")
    parameters, in_presets = {}, []
    for line in text.splitlines():
        pid, kind, default, minimum, maximum, scope = line.split()
        parameters[pid] = (kind, float(default), float(minimum), float(maximum))
        if scope == "preset":
            in_presets.append(pid)
    return parameters, in_presets


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: lv2_bundle_check.py LV2_BUNDLE HOST_PROBE")

    bundle = os.path.abspath(sys.argv[1])
    parameters, in_presets = processor_parameters(sys.argv[2])
    PARAMETER_IDS = list(parameters)
    check({"drive", "satType", "highCut", "bypass"} <= set(PARAMETER_IDS), f"the processor has {PARAMETER_IDS}")
    turtle_files = sorted(os.path.join(bundle, f) for f in os.listdir(bundle) if f.endswith(".ttl"))
    env = dict(os.environ, LV2_PATH=os.path.dirname(bundle) + ":/usr/lib/lv2")

    code, text = run(["lv2_validate"] + turtle_files)
    summary = [line for line in text.splitlines() if line.startswith("Found ")]
    print("lv2_validate:", summary[-1] if summary else text.strip())
    check(code == 0 and summary and summary[-1].startswith("Found 0 errors"), "lv2_validate reports errors:\n" + text)

    code, info = run(["lv2info", PLUGIN], env=env)
    check(code == 0, f"lv2info cannot load {PLUGIN}:\n{info}")
    for label, expected in [("Name", "Kestrin"), ("Class", "Distortion Plugin"), ("Author", "Tarnwick Audio")]:
        found = re.search(rf"^\s*{label}:\s+(.*)$", info, re.MULTILINE)
        check(found and found.group(1).strip() == expected,
              f"lv2info {label}: expected '{expected}', found '{found.group(1).strip() if found else None}'")
    latency = re.search(r"Has latency:\s+yes, reported by port (\d+)", info)
    check(latency is not None, "lv2info finds no latency port")
    if latency:
        port = re.search(rf"Port {latency.group(1)}:\n(?:\t\t.*\n)*?\t\tSymbol:\s+(\S+)", info)
        check(port and port.group(1) == "latency", "the latency is not reported by the 'latency' port")

    dsp = read_triples(os.path.join(bundle, "dsp.ttl"))
    check(objects(dsp, PLUGIN, DOAP + "name") == ["Kestrin"], "doap:name is not 'Kestrin'")
    check(LV2 + "DistortionPlugin" in objects(dsp, PLUGIN, RDF + "type"), "not an lv2:DistortionPlugin")
    # A release: an odd minor version would mark a development build to hosts.
    check(objects(dsp, PLUGIN, LV2 + "minorVersion") == ["4"] and objects(dsp, PLUGIN, LV2 + "microVersion") == ["0"],
          "lv2:minorVersion/microVersion are not 4/0")
    releases = objects(dsp, PLUGIN, DOAP + "release")
    check([r for release in releases for r in objects(dsp, release, DOAP + "revision")] == ["1.4.0"],
          "doap:release revision is not '1.4.0'")

    # The bundle's files together, as a host reads them.
    triples = [t for name in turtle_files for t in read_triples(name)]
    ports = {}
    for port in objects(triples, PLUGIN, LV2 + "port"):
        index = objects(triples, port, LV2 + "index")
        symbol = objects(triples, port, LV2 + "symbol")
        check(len(index) == 1 and len(symbol) == 1, f"a port without one index and one symbol: {port}")
        if index and symbol:
            ports[symbol[0]] = (int(index[0]), port)
    by_index = [symbol for symbol, _ in sorted(ports.items(), key=lambda item: item[1][0])]
    # Hosts restore a session's controls by index: the first nine are the 1.1.0 bundle's ports,
    # meaning what they meant then, and every port added since comes after them.
    ports_of_1_1_0 = ["audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2", "in", "out", "latency", "freeWheeling",
                      "enabled"]
    # The meters next, then the parameters, so that a new parameter moves no port.
    expected_order = (ports_of_1_1_0 + [f"{way}Level{side}" for way in ("input", "output") for side in ("Left", "Right")]
                      + PARAMETER_IDS)
    check(by_index == expected_order, f"the ports are {by_index}, expected {expected_order}")
    check(sorted(ports[s][0] for s in ports) == list(range(len(ports))), "the port indices are not 0 to n-1")

    check(objects(triples, PLUGIN, LV2 + "requiredFeature") == ["http://lv2plug.in/ns/ext/urid#map"],
          f"the plug-in requires {objects(triples, PLUGIN, LV2 + 'requiredFeature')}, not urid:map alone")

    def port_values(symbol, predicate):
        return objects(triples, ports[symbol][1], predicate) if symbol in ports else []

    def port_types(symbol):
        return set(port_values(symbol, RDF + "type"))

    units = "http://lv2plug.in/ns/extensions/units#"
    expected_units = {"drive": "pc", "warmth": "pc", "mix": "pc", "outputGain": "db", "highCut": "hz", "lowCut": "hz"}
    # Each parameter's port holds what the processor's parameter holds, in its plain units.
    expected_ranges = {pid: (default, minimum, maximum) for pid, (_, default, minimum, maximum) in parameters.items()}
    expected_ranges["enabled"] = (1, 0, 1)
    expected_ranges["freeWheeling"] = (0, 0, 1)
    check(expected_ranges["highCut"] == (20000, 1000, 20000) and expected_ranges["satType"] == (0, 0, 3),
          f"the processor's ranges are {expected_ranges}")
    for symbol, (default, minimum, maximum) in expected_ranges.items():
        check(port_types(symbol) == {LV2 + "InputPort", LV2 + "ControlPort"}, f"{symbol} is not a control input port")
        found = tuple(float(v[0]) if v else None for v in (port_values(symbol, LV2 + p) for p in ("default", "minimum", "maximum")))
        check(found == (default, minimum, maximum), f"{symbol} has default, minimum, maximum {found}")
        unit = port_values(symbol, units + "unit")
        if symbol in expected_units or parameters.get(symbol, ("toggle",))[0] != "number":
            wanted = [units + expected_units[symbol]] if symbol in expected_units else []
            check(unit == wanted, f"{symbol} has units {unit}, expected {wanted}")

    properties = {symbol: set(port_values(symbol, LV2 + "portProperty")) for symbol in ports}
    for symbol, (kind, _, _, maximum) in list(parameters.items()) + [("enabled", ("toggle", 1, 0, 1))]:
        if kind == "toggle":
            check(LV2 + "toggled" in properties.get(symbol, set()), f"{symbol} is not a toggle")
        if kind == "choice":
            check({LV2 + "integer", LV2 + "enumeration"} <= properties.get(symbol, set()),
                  f"{symbol} is not an integer enumeration")
            points = sorted(float(objects(triples, p, RDF + "value")[0]) for p in port_values(symbol, LV2 + "scalePoint"))
            check(points == [float(i) for i in range(int(maximum) + 1)], f"{symbol} has the scale points {points}")
    type_points = {objects(triples, p, RDFS + "label")[0]: float(objects(triples, p, RDF + "value")[0])
                   for p in port_values("satType", LV2 + "scalePoint")}
    check(type_points == SATURATION_TYPES, f"satType scale points are {type_points}, expected {SATURATION_TYPES}")
    quality_points = {objects(triples, p, RDFS + "label")[0]: float(objects(triples, p, RDF + "value")[0])
                      for p in port_values("quality", LV2 + "scalePoint")}
    check(quality_points == QUALITIES, f"quality scale points are {quality_points}, expected {QUALITIES}")
    check(port_values("enabled", LV2 + "designation") == [LV2 + "enabled"], "the host's bypass is not the enabled port")
    check(port_values("freeWheeling", LV2 + "designation") == [LV2 + "freeWheeling"],
          "port 7 is not the host's free-wheeling switch")
    atom = "http://lv2plug.in/ns/ext/atom#"
    for symbol, way in (("in", "InputPort"), ("out", "OutputPort")):
        check(port_types(symbol) == {LV2 + way, atom + "AtomPort"} and LV2 + "connectionOptional" in properties[symbol],
              f"the event port '{symbol}' is not an optional atom {way}")
    check(LV2 + "reportsLatency" in properties["latency"] and LV2 + "OutputPort" in port_types("latency"),
          "the latency port does not report the latency")

    ui_uri = PLUGIN + ":UI"
    ui_required = set(objects(triples, ui_uri, LV2 + "requiredFeature"))
    check(ui_required == {"http://lv2plug.in/ns/extensions/ui#idleInterface", "http://lv2plug.in/ns/extensions/ui#parent"},
          f"the editor requires {ui_required}")
    notified = {objects(triples, n, LV2 + "symbol")[0] for n in objects(triples, ui_uri, "http://lv2plug.in/ns/extensions/ui#portNotification")}
    check(set(PARAMETER_IDS) <= notified, f"the editor hears only {notified}")

    pset = "http://lv2plug.in/ns/ext/presets#"
    presets = sorted({s for s, p, o in triples if p == RDF + "type" and o == pset + "Preset"})
    check("drive" in in_presets and "bypass" not in in_presets, f"presets carry {in_presets}")
    check(len(presets) >= 12, f"the bundle lists {len(presets)} presets; the factory presets are about fifteen")
    for preset in presets:
        check(any(label.strip() for label in objects(triples, preset, RDFS + "label")), f"preset {preset} has no name")
        check(any(c.strip() for c in objects(triples, preset, RDFS + "comment")), f"preset {preset} has no intent")
        banks = objects(triples, preset, pset + "bank")
        check(len(banks) == 1 and objects(triples, banks[0], RDFS + "label"),
              f"preset {preset} is not in one named bank: {banks}")
        values = {objects(triples, p, LV2 + "symbol")[0]: float(objects(triples, p, pset + "value")[0])
                  for p in objects(triples, preset, LV2 + "port")}
        check(sorted(values) == sorted(in_presets), f"preset {preset} sets {sorted(values)}, expected {sorted(in_presets)}")
        for symbol, value in values.items():
            _, minimum, maximum = expected_ranges.get(symbol, (0, value, value))
            check(minimum <= value <= maximum, f"preset {preset} sets {symbol} to {value}, outside {minimum}..{maximum}")

    if failures:
        print("FAIL:\n  " + "\n  ".join(failures))
        return 1

    print(f"PASS: {PLUGIN} ({len(turtle_files)} Turtle files, {len(dsp)} statements in dsp.ttl)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
