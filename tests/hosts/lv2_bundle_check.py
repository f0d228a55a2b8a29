#!/usr/bin/env python3
"""Checks the finished LV2 bundle the way LV2 tools read it: valid against the LV2
vocabularies (lv2_validate), and with the plug-in's name, author, class, version,
latency port and parameters as hosts should see them."""

import os
import re
import subprocess
import sys

PLUGIN = "urn:tarnwick:kestrin"
LV2 = "http://lv2plug.in/ns/lv2core#"
DOAP = "http://usefulinc.com/ns/doap#"
PATCH = "http://lv2plug.in/ns/ext/patch#"
RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#"
RDFS = "http://www.w3.org/2000/01/rdf-schema#"

QUALITIES = {"Standard": 0.0, "High": 1.0, "Best": 2.0}
PARAMETER_IDS = ["drive", "warmth", "satType", "mix", "outputGain", "highCut", "lowCut", "subProtection", "bypass", "quality"]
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
            triples.append(tuple(term_value(term) for term in match.groups()))
    return triples


def term_value(term):
    literal = re.match(r'^"(.*)"(\^\^<.*>|@.*)?$', term)
    if literal:
        return literal.group(1)
    return term[1:-1] if term.startswith("<") else term


def objects(triples, subject, predicate):
    return [o for s, p, o in triples if s == subject and p == predicate]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: lv2_bundle_check.py LV2_BUNDLE")

    bundle = os.path.abspath(sys.argv[1])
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
    check(objects(dsp, PLUGIN, LV2 + "minorVersion") == ["1"] and objects(dsp, PLUGIN, LV2 + "microVersion") == ["0"],
          "lv2:minorVersion/microVersion are not 1/0")
    releases = objects(dsp, PLUGIN, DOAP + "release")
    check([r for release in releases for r in objects(dsp, release, DOAP + "revision")] == ["1.1.0"],
          "doap:release revision is not '1.1.0'")

    expected_parameters = {f"{PLUGIN}:{pid}": pid for pid in PARAMETER_IDS}
    check(set(objects(dsp, PLUGIN, PATCH + "writable")) == set(expected_parameters),
          "the writable parameters are not the processor's")
    for uri, pid in expected_parameters.items():
        check(objects(dsp, uri, LV2 + "symbol") == [pid], f"parameter {pid} lacks lv2:symbol \"{pid}\"")
        check(not objects(dsp, uri, LV2 + "portProperty"), f"parameter {pid} carries port properties")
        minimum = float(objects(dsp, uri, LV2 + "minimum")[0])
        maximum = float(objects(dsp, uri, LV2 + "maximum")[0])
        for point in objects(dsp, uri, LV2 + "scalePoint"):
            value = float(objects(dsp, point, RDF + "value")[0])
            check(minimum <= value <= maximum, f"a scale point of {pid} ({value}) lies outside {minimum}..{maximum}")

    units = "http://lv2plug.in/ns/extensions/units#"
    expected_units = {"drive": "pc", "warmth": "pc", "mix": "pc", "outputGain": "db", "highCut": "hz", "lowCut": "hz"}
    for pid in PARAMETER_IDS:
        found = objects(dsp, f"{PLUGIN}:{pid}", units + "unit")
        expected = [units + expected_units[pid]] if pid in expected_units else []
        check(found == expected, f"parameter {pid} has units {found}, expected {expected}")

    # The character and the quality are integer enumerations, the switches are toggles, the rest
    # are floats.
    atom = "http://lv2plug.in/ns/ext/atom#"
    expected_ranges = {"satType": "Int", "subProtection": "Bool", "bypass": "Bool", "quality": "Int"}
    for pid in PARAMETER_IDS:
        found = objects(dsp, f"{PLUGIN}:{pid}", RDFS + "range")
        expected = [atom + expected_ranges.get(pid, "Float")]
        check(found == expected, f"parameter {pid} has range {found}, expected {expected}")

    type_points = {objects(dsp, p, RDFS + "label")[0]: float(objects(dsp, p, RDF + "value")[0])
                   for p in objects(dsp, f"{PLUGIN}:satType", LV2 + "scalePoint")}
    check(type_points == SATURATION_TYPES, f"satType scale points are {type_points}, expected {SATURATION_TYPES}")
    quality_points = {objects(dsp, p, RDFS + "label")[0]: float(objects(dsp, p, RDF + "value")[0])
                      for p in objects(dsp, f"{PLUGIN}:quality", LV2 + "scalePoint")}
    check(quality_points == QUALITIES, f"quality scale points are {quality_points}, expected {QUALITIES}")

    manifest = read_triples(os.path.join(bundle, "manifest.ttl"))
    presets = sorted({s for s, p, o in manifest if p == RDF + "type" and o == "http://lv2plug.in/ns/ext/presets#Preset"})
    pset = "http://lv2plug.in/ns/ext/presets#"
    check(len(presets) >= 12, f"the bundle lists {len(presets)} presets; the factory presets are about fifteen")
    for preset in presets:
        check(any(label.strip() for label in objects(manifest, preset, RDFS + "label")), f"preset {preset} has no name")
        check(any(c.strip() for c in objects(manifest, preset, RDFS + "comment")), f"preset {preset} has no intent")
        banks = objects(manifest, preset, pset + "bank")
        check(len(banks) == 1 and objects(manifest, banks[0], RDFS + "label"),
              f"preset {preset} is not in one named bank: {banks}")

    if failures:
        print("FAIL:\n  " + "\n  ".join(failures))
        return 1

    print(f"PASS: {PLUGIN} ({len(turtle_files)} Turtle files, {len(dsp)} statements in dsp.ttl)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
