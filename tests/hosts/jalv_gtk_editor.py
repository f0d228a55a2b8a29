#!/usr/bin/env python3
"""Kestrin's own panel as the LV2 UI in jalv.gtk3, which it only reaches through ports.

On a private JACK server (dummy backend) and a private X server, jalv.gtk3 starts Kestrin with
the host's drive control at 80 % and shows our panel. The test drags the drive knob up by a
tenth of its travel and clicks the Diode button, and after each records what the plug-in plays.
The knob starts from the host's 80 % only if the host's value reached it (else it would go to
10 %), and the plug-in plays drive 90 only if the knob's value reached the host's control:
each recording must be kestrin-render's at those settings.

usage: jalv_gtk_editor.py LV2_BUNDLE HOST_PROBE KESTRIN_RENDER"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from jalv_gtk_values import Servers, TestFailure, expect  # noqa: E402

PANEL_SIZE = "700x620"
# In the panel's own coordinates at 100 %: the middle of the drive knob, and the Diode button.
DRIVE_KNOB = (350, 205)
DIODE_BUTTON = (483, 400)
# A full turn of a knob is 250 pixels of vertical drag: 25 pixels is a tenth.
DRAG_PIXELS = 25
PERIOD = 512


def run(command, env, **kwargs):
    return subprocess.run(command, env=env, capture_output=True, text=True, timeout=60, **kwargs)


def panel_position(env):
    """Where our panel's window sits on the screen, once jalv.gtk3 has embedded it."""
    tree = run(["xwininfo", "-root", "-tree"], env).stdout
    for line in tree.splitlines():
        found = re.search(rf"\(has no name\): \(\)\s+{PANEL_SIZE}\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", line)
        if found:
            return int(found.group(1)), int(found.group(2))
    return None


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    bundle, probe, render = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    for tool in ("jalv.gtk3", "jackd", "jack_wait", "Xvfb", "xwininfo", "xdotool"):
        if shutil.which(tool) is None:
            print(f"FAIL: {tool} is not installed (scripts/install-deps.sh test)")
            return 1

    work = tempfile.mkdtemp(prefix="kestrin-jalv-editor-")
    servers = None
    jalv = None
    try:
        servers = Servers(work)
        # A home of our own: the panel opens at 100 %, whatever size its user last chose.
        env = dict(servers.env, LV2_PATH=os.path.dirname(bundle) + ":/usr/lib/lv2", HOME=os.path.join(work, "home"),
                   XDG_CONFIG_HOME=os.path.join(work, "home", ".config"))
        client = "kestrin-editor"
        log = open(os.path.join(work, "jalv.log"), "w")
        jalv = subprocess.Popen(["jalv.gtk3", "-n", client, "-c", "drive=80", "urn:tarnwick:kestrin"], env=env,
                                stdout=log, stderr=log, stdin=subprocess.DEVNULL)

        deadline = time.monotonic() + 30
        position = None
        while position is None and time.monotonic() < deadline and jalv.poll() is None:
            time.sleep(0.5)
            position = panel_position(env)
        expect(position is not None, "jalv.gtk3 did not show Kestrin's panel:\n" + open(os.path.join(work, "jalv.log")).read())
        time.sleep(2)  # the panel draws and takes the host's values
        x, y = position

        def xdotool(*arguments):
            expect(run(["xdotool"] + [str(a) for a in arguments], env).returncode == 0, f"xdotool {arguments} failed")

        latency = int(run([probe, "latency", "--rate", "48000", "--block", str(PERIOD)], env).stdout.strip())
        lag = PERIOD + latency
        signal = os.path.join(work, "signal.wav")
        expect(run([probe, "signal", signal, "--seconds", "2", "--rate", "48000"], env).returncode == 0,
               "host-probe could not write the signal")

        def heard_as(name, render_options):
            recorded = os.path.join(work, f"{name}.wav")
            played = run([probe, "play-record", signal, recorded, "--client", "kestrin_probe", "--timeout", "60",
                          "--play-to", f"{client}:audio_in_1,{client}:audio_in_2",
                          "--record-from", f"{client}:audio_out_1,{client}:audio_out_2"], env)
            expect(played.returncode == 0, f"could not play through jalv.gtk3: {played.stdout}{played.stderr}")
            expected = os.path.join(work, f"{name}-expected.wav")
            expect(run([render, signal, expected, "--quiet", "--render-quality", "as-quality"] + render_options, env).returncode == 0, "kestrin-render failed")
            compared = run([probe, "compare", expected, recorded, "--max-lag", str(4 * PERIOD), "--lag", str(lag),
                            "--at-most", "1e-5"], env)
            print(f"{name}: jalv.gtk3 vs kestrin-render {' '.join(render_options)}: {compared.stdout.strip()}")
            return compared.returncode == 0

        # The knob, dragged up by a tenth of its travel in small steps, as a hand would.
        xdotool("mousemove", x + DRIVE_KNOB[0], y + DRIVE_KNOB[1])
        time.sleep(0.3)
        xdotool("mousedown", 1)
        for step in range(1, 6):
            xdotool("mousemove", x + DRIVE_KNOB[0], y + DRIVE_KNOB[1] - DRAG_PIXELS * step // 5)
            time.sleep(0.05)
        xdotool("mouseup", 1)
        time.sleep(0.5)
        if not heard_as("knob", ["--drive", "90"]):
            expect(not heard_as("knob-from-zero", ["--drive", "10"]),
                   "the knob started from 0, not from the host's 80 %: the host's value did not reach the panel")
            raise TestFailure("after the drag the plug-in does not play drive 90: the knob did not move the host's control")

        xdotool("mousemove", x + DIODE_BUTTON[0], y + DIODE_BUTTON[1], "click", 1)
        time.sleep(0.5)
        expect(heard_as("diode", ["--drive", "90", "--type", "diode"]),
               "after a click on Diode the plug-in does not play the diode: the button did not set the host's control")
        expect(jalv.poll() is None, "jalv.gtk3 stopped")
        print("PASS: the host's value reached our knob, and our knob and buttons set the host's controls")
        return 0
    except (TestFailure, subprocess.SubprocessError, ValueError) as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        if jalv is not None:
            jalv.terminate()
            try:
                jalv.wait(10)
            except subprocess.TimeoutExpired:
                jalv.kill()
        if servers:
            servers.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
