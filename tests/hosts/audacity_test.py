#!/usr/bin/env python3
"""Kestrin's LV2 plug-in in Audacity 3.2, under a private X server, in a private home folder.

Audacity scans the LV2 plug-ins when it starts; its plug-in registry must mark Kestrin valid and
enabled. Then, through Audacity's scripting pipe (mod-script-pipe, enabled in the private
config), it imports a test signal, applies Kestrin with one of its factory presets, and exports
the result, which must be kestrin-render's with the same preset, sample for sample: Audacity
takes the latency the plug-in reports out, as kestrin-render does.

usage: audacity_test.py LV2_BUNDLE HOST_PROBE KESTRIN_RENDER"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

PLUGIN = "urn:tarnwick:kestrin"

MODULE = "/usr/lib/audacity/modules/mod-script-pipe.so"
# Audacity names an LV2 plug-in's settings after its ports' names, with "_" for spaces.
# Audacity's scripting sets an LV2 effect's settings only through presets: one of the factory
# presets the bundle lists.
PRESET = "Broken Radio"
COMMAND = f'Kestrin: Use_Preset="Factory Preset:{PRESET}"'
RENDER_OPTIONS = ["--preset", PRESET]


class TestFailure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise TestFailure(message)


def write_config(home, temp):
    config = os.path.join(home, ".config", "audacity")
    os.makedirs(config)
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(os.path.getmtime(MODULE)))
    with open(os.path.join(config, "audacity.cfg"), "w") as file:
        file.write(f"[GUI]\nShowSplashScreen=0\n[Directories]\nTempDir={temp}\n"
                   f"[Module]\nmod-script-pipe=1\n[ModulePath]\nmod-script-pipe={MODULE}\n"
                   f"[ModuleDateTime]\nmod-script-pipe={stamp}\n")
    return config


def registry_entry(config):
    """Kestrin's entry in Audacity's plug-in registry, once the scan has written it."""
    path = os.path.join(config, "pluginregistry.cfg")
    if not os.path.exists(path):
        return None
    text = open(path, encoding="utf-8", errors="replace").read()
    for section in re.split(r"^\[", text, flags=re.MULTILINE):
        if re.search(rf"^Path={re.escape(PLUGIN)}$", section, re.MULTILINE):
            return dict(re.findall(r"^(\w+)=(.*)$", section, re.MULTILINE))
    return None


def main_window_shown(env):
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True).stdout
    return re.search(r'"Audacity": \("audacity" "Audacity"\)', tree) is not None


class ScriptPipe:
    """Audacity's scripting pipe: one command, then its reply, which ends with an empty line."""

    def __init__(self, paths, deadline, audacity):
        to_path, from_path = paths
        while not (os.path.exists(to_path) and os.path.exists(from_path)):
            expect(audacity.poll() is None, "Audacity stopped while starting")
            expect(time.monotonic() < deadline, "Audacity's scripting pipe did not appear")
            time.sleep(0.5)
        # Opened without waiting, so that the order in which Audacity opens its ends does not
        # matter: the reply end first (a reader is always let in), then the command end as soon
        # as Audacity reads it.
        self.deadline = deadline
        replies = os.open(from_path, os.O_RDONLY | os.O_NONBLOCK)
        commands = None
        while commands is None:
            expect(audacity.poll() is None, "Audacity stopped while starting")
            expect(time.monotonic() < deadline, "Audacity did not open its scripting pipe")
            try:
                commands = os.open(to_path, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                time.sleep(0.2)
        os.set_blocking(commands, True)
        self.to = os.fdopen(commands, "w")
        self.replies = os.fdopen(replies, "r")

    def command(self, text):
        self.to.write(text + "\n")
        self.to.flush()
        lines = []
        while True:
            line = self.replies.readline()
            if line == "":
                # No reply yet (nothing to read, or Audacity has not opened its end).
                expect(time.monotonic() < self.deadline, f"no reply from Audacity to '{text}'")
                time.sleep(0.1)
                continue
            if line == "\n" and lines and lines[-1].startswith("BatchCommand finished"):
                break
            lines.append(line.rstrip("\n"))
        expect(lines[-1] == "BatchCommand finished: OK", f"'{text}' failed:\n" + "\n".join(lines))
        return lines


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    bundle, probe, render = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    for tool in ("audacity", "Xvfb", "xwininfo"):
        if shutil.which(tool) is None:
            print(f"FAIL: {tool} is not installed (scripts/install-deps.sh audacity)")
            return 1

    work = tempfile.mkdtemp(prefix="kestrin-audacity-")
    processes = []
    try:
        home = os.path.join(work, "home")
        os.makedirs(os.path.join(work, "temp"))
        config = write_config(home, os.path.join(work, "temp"))
        read_end, write_end = os.pipe()
        processes.append(subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                           "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL))
        os.close(write_end)
        with os.fdopen(read_end) as display:
            display_name = ":" + display.readline().strip()
        env = dict(os.environ, DISPLAY=display_name, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"), LV2_PATH=os.path.dirname(bundle) + ":/usr/lib/lv2",
                   NO_AT_BRIDGE="1")
        log = open(os.path.join(work, "audacity.log"), "w")
        pipes = tuple(f"/tmp/audacity_script_pipe.{way}.{os.getuid()}" for way in ("to", "from"))

        def start_audacity():
            # This user's pipes, left by an Audacity that did not end cleanly, would catch our first
            # open before Audacity makes new ones.
            for path in pipes:
                if os.path.exists(path):
                    os.unlink(path)
            started = subprocess.Popen(["audacity"], env=env, stdout=log, stderr=log, stdin=subprocess.DEVNULL)
            processes.append(started)
            deadline = time.monotonic() + 120
            while not main_window_shown(env):
                expect(time.monotonic() < deadline and started.poll() is None, "Audacity's main window did not appear")
                time.sleep(0.5)
            return started, deadline

        # The first start scans the plug-ins; its scripting pipe does not answer (Audacity 3.2.4
        # blocks on a pipe it has replaced), so the commands go to a second start.
        audacity, deadline = start_audacity()
        entry = registry_entry(config)
        while entry is None and time.monotonic() < deadline:
            time.sleep(0.5)
            entry = registry_entry(config)
        expect(entry is not None, "Audacity's scan did not register Kestrin")
        print(f"Audacity's registry: Kestrin Valid={entry.get('Valid')} Enabled={entry.get('Enabled')} "
              f"Vendor={entry.get('Vendor')}")
        expect(entry.get("Valid") == "1", "Audacity's scan marks Kestrin not valid")
        expect(entry.get("Enabled") == "1", "Audacity's scan leaves Kestrin disabled")
        audacity.terminate()
        audacity.wait(30)
        shutil.rmtree(os.path.join(work, "temp"))
        os.makedirs(os.path.join(work, "temp"))

        audacity, deadline = start_audacity()
        # A command that arrives before the main window has settled is lost, and its reply never comes.
        time.sleep(3)
        pipe = ScriptPipe(pipes, deadline, audacity)

        signal = os.path.join(work, "signal.wav")
        subprocess.run([probe, "signal", signal, "--seconds", "2", "--rate", "48000"], check=True, capture_output=True)
        exported = os.path.join(work, "audacity.wav")
        pipe.command(f'Import2: Filename="{signal}"')
        pipe.command("SelectAll:")
        pipe.command(COMMAND)
        pipe.command(f'Export2: Filename="{exported}" NumChannels=2')

        expected = os.path.join(work, "expected.wav")
        subprocess.run([render, signal, expected, "--quiet", "--bits", "16"] + RENDER_OPTIONS, check=True, capture_output=True)
        defaults = os.path.join(work, "defaults.wav")
        subprocess.run([render, signal, defaults, "--quiet", "--bits", "16"], check=True, capture_output=True)
        # Audacity exports 16-bit PCM through its shaped dither, which moves a sample by up to about
        # ten steps: within twelve of kestrin-render's 16 bits (-69 dBFS), at no lag.
        compared = subprocess.run([probe, "compare", expected, exported, "--max-lag", "0", "--at-most", str(12 / 32768)],
                                  capture_output=True, text=True)
        print(f"Audacity's export vs kestrin-render {' '.join(RENDER_OPTIONS)}: {compared.stdout.strip()}")
        expect(compared.returncode == 0, "Audacity's Kestrin does not sound as kestrin-render does")
        differs = subprocess.run([probe, "compare", defaults, exported, "--max-lag", "0", "--at-least", "0.05"],
                                 capture_output=True, text=True)
        print(f"Audacity's export vs kestrin-render at the defaults: {differs.stdout.strip()}")
        expect(differs.returncode == 0, "Audacity applied Kestrin at its defaults, not at the settings")
        print("PASS")
        return 0
    except (TestFailure, subprocess.SubprocessError) as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        for process in reversed(processes):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
