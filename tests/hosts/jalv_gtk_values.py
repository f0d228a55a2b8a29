#!/usr/bin/env python3
"""jalv.gtk3's generic controls (-g) show the plug-in's own values: after a state is restored
they must look exactly as when jalv itself set the same values, and not as at the defaults.

On a private JACK server (dummy backend) and a private X server, jalv.gtk3 shows Kestrin's
generic controls three times: with every value set by jalv (-c), with the same values in a
state folder as jalv saves one (the control ports' values and the plug-in's own block) loaded
with -l, and at the defaults. The screen is compared
pixel for pixel. The screen of the restored state is kept as jalv-gtk-restored.png in the
folder given as OUTPUT_DIR, for a person to look at.

usage: jalv_gtk_values.py LV2_BUNDLE KESTRIN_RENDER OUTPUT_DIR"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SETTINGS = [("satType", "2", "--type", "transistor"), ("drive", "65", "--drive", "65"),
            ("warmth", "40", "--warmth", "40"), ("mix", "85", "--mix", "85"),
            ("outputGain", "-4.5", "--output-gain", "-4.5"), ("lowCut", "60", "--low-cut", "60"),
            ("highCut", "12000", "--high-cut", "12000"), ("subProtection", "0", "--sub-protection", "off")]
JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
SETTLE_SECONDS = 5


class TestFailure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise TestFailure(message)


def juce_base64(data):
    """juce::MemoryBlock::toBase64Encoding, as the LV2 wrapper stores the state."""
    bits = int.from_bytes(data, "little")
    return f"{len(data)}." + "".join(JUCE_BASE64[(bits >> (6 * i)) & 63] for i in range((len(data) * 8 + 5) // 6))


def write_state_folder(folder, state_block, port_values):
    os.makedirs(folder)
    ports = " , ".join(f'[\n\t\tlv2:symbol "{symbol}" ;\n\t\tpset:value {float(value)!r}\n\t]'
                       for symbol, value in port_values)
    with open(os.path.join(folder, "state.ttl"), "w") as file:
        file.write("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                   "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                   "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
                   "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <urn:tarnwick:kestrin> ;\n"
                   f"\tlv2:port {ports} ;\n"
                   f'\tstate:state [\n\t\t<urn:tarnwick:kestrin:StateString> "{juce_base64(state_block)}"\n\t] .\n')


def read_screen(path):
    """An xwd dump of a 24-bit TrueColor screen, as rows of RGB bytes."""
    with open(path, "rb") as file:
        data = file.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height, byte_order, bytes_per_line, colours = (fields[0], fields[4], fields[5], fields[7],
                                                                         fields[12], fields[19])
    pixels = data[header_size + colours * 12:]
    order = (2, 1, 0) if byte_order == 0 else (1, 2, 3)
    return [bytes(row[4 * x + c] for x in range(width) for c in order)
            for row in (pixels[y * bytes_per_line:(y + 1) * bytes_per_line] for y in range(height))]


def write_png(path, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff)

    used = [row for row in rows if any(row)] or rows
    header = struct.pack(">IIBBBBB", len(used[0]) // 3, len(used), 8, 2, 0, 0, 0)
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                   chunk(b"IDAT", zlib.compress(b"".join(b"\x00" + row for row in used))) + chunk(b"IEND", b""))


class Servers:
    """A JACK server and an X server of our own, so that nothing else shows on the screen."""

    def __init__(self, work):
        self.processes = []
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=f"kestrin-jalv-gtk-{os.getpid()}", JACK_NO_START_SERVER="1",
                        NO_AT_BRIDGE="1")
        jack_log = open(os.path.join(work, "jackd.log"), "w")
        self.start(["jackd", "--no-realtime", "--sync", "-t", "20000", "-n", self.env["JACK_DEFAULT_SERVER"], "-d", "dummy",
                    "-r", "48000", "-p", "512", "-C", "0", "-P", "0"], stdout=jack_log, stderr=jack_log)
        read_end, write_end = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                   pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as display:
            self.env["DISPLAY"] = ":" + display.readline().strip()
        expect(self.env["DISPLAY"] != ":", "Xvfb did not start")
        expect(subprocess.run(["jack_wait", "--wait", "--timeout", "15"], env=self.env, capture_output=True,
                              timeout=20).returncode == 0, "the JACK server did not come up")

    def start(self, command, **kwargs):
        process = subprocess.Popen(command, **kwargs)
        self.processes.append(process)
        return process

    def stop(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()


def jalv_screen(servers, bundle, work, name, arguments):
    env = dict(servers.env, LV2_PATH=os.path.dirname(bundle) + ":/usr/lib/lv2")
    with open(os.path.join(work, f"jalv-{name}.log"), "w") as log:
        jalv = subprocess.Popen(["jalv.gtk3", "-g", "-n", f"kestrin-{name}"] + arguments + ["urn:tarnwick:kestrin"],
                                env=env, stdout=log, stderr=log, stdin=subprocess.DEVNULL)
        try:
            time.sleep(SETTLE_SECONDS)
            expect(jalv.poll() is None, f"jalv.gtk3 stopped ({name}); see its log:\n" +
                   open(os.path.join(work, f"jalv-{name}.log")).read())
            path = os.path.join(work, f"{name}.xwd")
            with open(path, "wb") as dump:
                subprocess.run(["xwd", "-root", "-silent"], env=servers.env, stdout=dump, check=True, timeout=30)
            return read_screen(path)
        finally:
            jalv.terminate()
            jalv.wait(10)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    bundle, render, output_dir = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    for tool in ("jalv.gtk3", "jackd", "jack_wait", "Xvfb", "xwd"):
        if shutil.which(tool) is None:
            print(f"FAIL: {tool} is not installed (scripts/install-deps.sh test)")
            return 1

    work = tempfile.mkdtemp(prefix="kestrin-jalv-gtk-")
    servers = None
    try:
        state_file = os.path.join(work, "settings.state")
        subprocess.run([render, "--save-state", state_file, "--quiet"] +
                       [item for _, _, option, value in SETTINGS for item in (option, value)], check=True)
        with open(state_file, "rb") as file:
            write_state_folder(os.path.join(work, "state"), file.read(), [(symbol, value) for symbol, value, _, _ in SETTINGS])

        servers = Servers(work)
        set_by_jalv = jalv_screen(servers, bundle, work, "set", [item for symbol, value, _, _ in SETTINGS
                                                                for item in ("-c", f"{symbol}={value}")])
        restored = jalv_screen(servers, bundle, work, "restored", ["-l", os.path.join(work, "state")])
        defaults = jalv_screen(servers, bundle, work, "defaults", [])

        os.makedirs(output_dir, exist_ok=True)
        write_png(os.path.join(output_dir, "jalv-gtk-restored.png"), restored)
        expect(any(any(row) for row in restored), "the screen is black: jalv showed no window")
        expect(set_by_jalv != defaults, "the controls look the same at the defaults as at the settings")
        differing = sum(a != b for a, b in zip(set_by_jalv, restored))
        expect(differing == 0, f"after the restore, {differing} rows of jalv's controls differ from the same "
                               "values set by jalv: the controls do not show the plug-in's values")
        print("PASS: jalv.gtk3's generic controls show the restored state's values, pixel for pixel")
        return 0
    except (TestFailure, subprocess.SubprocessError) as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        if servers:
            servers.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
