#!/usr/bin/env python3
"""End-to-end test of the standalone app on an X display, with an empty home folder:
its command line (--help, --version, a file to open, no display), its window, its settings file
(~/.config/Kestrin.settings, or $XDG_CONFIG_HOME/Kestrin.settings), a state changed from
outside and restored on the next start, two instances side by side, and a window that
stays on a screen too small for the panel size stored.

Quitting is done the way a user does it, with a click on the window's close button.
Parameters are changed from outside between runs: kestrin-render saves a state with
the new settings, and it goes into the settings file as "filterState", in the wrapper's
own encoding. What the app writes back on the next quit comes from the processor, so
it shows what was really restored."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

DEFAULTS = {"drive": 0.0, "warmth": 25.0, "satType": 0.0, "mix": 100.0, "outputGain": 0.0,
            "highCut": 20000.0, "lowCut": 20.0, "subProtection": 1.0, "bypass": 0.0, "quality": 0.0, "renderQuality": 2.0,
            "autoGain": 0.0}
WRAPPER_KEYS = {"filterState", "audioSetup", "shouldMuteInput", "windowX", "windowY"}
JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
STATE_MAGIC = b"VC2!"


class TestFailure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise TestFailure(message)


# ------------------------------------------------------------------ the settings file
def juce_base64_decode(text):
    """juce::MemoryBlock::fromBase64Encoding: "<size>.<6-bit groups, least significant first>"."""
    size, _, digits = text.partition(".")
    value = sum(JUCE_BASE64.index(c) << (6 * i) for i, c in enumerate(digits))
    return (value & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")


def juce_base64_encode(data):
    value = int.from_bytes(data, "little")
    return f"{len(data)}." + "".join(JUCE_BASE64[(value >> (6 * i)) & 63] for i in range((len(data) * 8 + 5) // 6))


def read_settings(path):
    expect(os.path.isfile(path), f"no settings file at {path}")
    root = ElementTree.parse(path).getroot()
    expect(root.tag == "PROPERTIES", f"{path}: root element is {root.tag}, not PROPERTIES")
    return {value.get("name"): value.get("val") for value in root.iter("VALUE")}


def write_settings(path, values):
    root = ElementTree.Element("PROPERTIES")
    for name, val in values.items():
        ElementTree.SubElement(root, "VALUE", name=name, val=val)
    ElementTree.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)


def decode_state(encoded):
    """The processor's state block: magic, little-endian XML length, XML text, a zero byte."""
    block = juce_base64_decode(encoded)
    expect(len(block) > 9 and block[:4] == STATE_MAGIC, f"filterState is not a saved state: {block[:16]!r}")
    (length,) = struct.unpack("<I", block[4:8])
    expect(length == len(block) - 9 and block[-1] == 0, "filterState has a wrong length or no closing zero byte")
    root = ElementTree.fromstring(block[8:-1].decode("utf-8"))
    expect(root.tag == "Parameters", f"the state's root is {root.tag}, not Parameters")
    return {param.get("id"): float(param.get("value")) for param in root.iter("PARAM")}


def expect_parameters(settings, expected, when):
    state = decode_state(settings.get("filterState", ""))
    expect(set(state) == set(DEFAULTS), f"{when}: saved parameters are {sorted(state)}")
    wrong = {pid: state[pid] for pid in expected if abs(state[pid] - expected[pid]) > 1e-4}
    expect(not wrong, f"{when}: saved {wrong}, expected {dict((p, expected[p]) for p in wrong)}")


# ------------------------------------------------------------------ the app
class App:
    """One run of the app, stopped by its own process id whatever happens."""

    running = []

    def __init__(self, executable, env, log_path, arguments=(), cwd=None):
        self.log = open(log_path, "w")
        self.process = subprocess.Popen([executable, *arguments], env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL, cwd=cwd)
        App.running.append(self)
        self.window = None

    def wait_for_window(self, timeout=30, title="Kestrin"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            expect(self.process.poll() is None, f"the app exited with {self.process.returncode} before showing a window")
            found = subprocess.run(["xdotool", "search", "--all", "--pid", str(self.process.pid), "--name", f"^{title}$"],
                                   capture_output=True, text=True, timeout=10).stdout.split()
            if found:
                self.window = found[0]
                # The window appears small and takes the editor's size a moment later.
                if int(self.geometry().get("WIDTH", "0")) >= 600:
                    return self.window
            time.sleep(0.2)
        raise TestFailure(f"no window titled '{title}' within {timeout} s")

    def geometry(self):
        text = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.window],
                              capture_output=True, text=True, timeout=10).stdout
        return dict(line.split("=", 1) for line in text.split())

    def close(self, timeout=30):
        """Clicks the close button at the right end of the window's title bar. A window that has
        just appeared may not take input yet (on a loaded machine a first click can be lost), so
        the click is repeated every few seconds until the app has quit or the time is up."""
        deadline = time.monotonic() + timeout
        while True:
            width = int(self.geometry()["WIDTH"])
            subprocess.run(["xdotool", "mousemove", "--window", self.window, str(width - 15), "13", "click", "1"],
                           check=True, timeout=10)
            try:
                code = self.process.wait(min(5, max(0.1, deadline - time.monotonic())))
                break
            except subprocess.TimeoutExpired:
                if time.monotonic() >= deadline:
                    raise TestFailure(f"the app did not quit within {timeout} s of clicks on its close button")
        expect(code == 0, f"the app quit with exit code {code}")

    def is_running(self):
        return self.process.poll() is None

    def stop(self):
        if self.is_running():
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)
        self.log.close()


# ------------------------------------------------------------------ the test
def run_test(executable, renderer, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = dict(os.environ, HOME=home, JACK_NO_START_SERVER="1")
    env.pop("XDG_CONFIG_HOME", None)
    settings_path = os.path.join(home, ".config", "Kestrin.settings")
    log = lambda name: os.path.join(work, name + ".log")

    # First start with nothing stored: the wrapper writes its settings on quit.
    first = App(executable, env, log("first"))
    first.wait_for_window()
    first.close()
    settings = read_settings(settings_path)
    expect(WRAPPER_KEYS <= set(settings), f"settings keys are {sorted(settings)}, expected {sorted(WRAPPER_KEYS)}")
    expect(settings["shouldMuteInput"] == "1", "the input is not muted after the first start")
    expect_parameters(settings, DEFAULTS, "first quit")
    print(f"first run: {settings_path} written with {sorted(settings)}; the state holds the defaults")

    # Change three parameters, the window's place and the mute switch from outside.
    changed = {"drive": 42.5, "satType": 3.0, "outputGain": -6.0}
    state_file = os.path.join(work, "changed.state")
    subprocess.run([renderer, "--drive", "42.5", "--type", "diode", "--output-gain", "-6", "--save-state", state_file],
                   check=True, timeout=60)
    with open(state_file, "rb") as f:
        state = juce_base64_encode(f.read())
    settings.update(filterState=state, windowX="100", windowY="120", shouldMuteInput="0")
    write_settings(settings_path, settings)

    second = App(executable, env, log("second"))
    second.wait_for_window()
    position = second.geometry()
    expect((position["X"], position["Y"]) == ("100", "120"),
           f"the window opened at {position['X']},{position['Y']}, not at the stored 100,120")
    second.close()
    settings = read_settings(settings_path)
    expect_parameters(settings, dict(DEFAULTS, **changed), "second quit")
    expect(settings["shouldMuteInput"] == "0", "unmuting the input did not survive a restart")
    print("second run: drive 42.5 %, Diode, -6 dB, window place and unmuted input restored and saved again")

    # Two launches are two independent applications.
    one = App(executable, env, log("instance-one"))
    one.wait_for_window()
    two = App(executable, env, log("instance-two"))
    two.wait_for_window()
    expect(one.window != two.window, "both instances report the same window")
    time.sleep(1.0)
    expect(one.is_running() and two.is_running(), "an instance ended when the other started")
    two.close()
    expect(one.is_running(), "closing the second instance ended the first")
    one.close()
    expect_parameters(read_settings(settings_path), dict(DEFAULTS, **changed), "after two instances")
    print("two instances ran side by side and quit independently")

    # Undo by keyboard, as a user does it: two clicks on the panel, then Ctrl+Z takes back the last.
    # The panel is the window's lower 620 pixels, above a 1-pixel border; BYPASS and TUBE sit
    # 221 pixels above the panel's bottom edge.
    third = App(executable, env, log("undo"))
    third.wait_for_window()
    time.sleep(1.0)
    bottom = int(third.geometry()["HEIGHT"]) - 1
    for x in (1 + 110, 1 + 305):  # BYPASS, then TUBE
        subprocess.run(["xdotool", "mousemove", "--window", third.window, str(x), str(bottom - 221), "click", "1"],
                       check=True, timeout=10)
        time.sleep(0.3)
    subprocess.run(["xdotool", "key", "--window", third.window, "ctrl+z"], check=True, timeout=10)
    time.sleep(0.5)
    third.close()
    expect_parameters(read_settings(settings_path), dict(DEFAULTS, **changed, bypass=1.0), "after Ctrl+Z")
    print("Ctrl+Z in the app undid the last click (Tube) and kept the one before (bypass)")


def run_command_line_tests(executable, renderer, work):
    """--help and --version answer and exit without a window; without a display the app says so."""
    version = subprocess.run([renderer, "--version"], capture_output=True, text=True, timeout=60).stdout.split()[-1]
    for arguments, expected in ((["--version"], f"Kestrin {version}\n"), (["--help"], "Usage: Kestrin [FILE] [--help | --version]\n")):
        started = time.monotonic()
        try:
            run = subprocess.run([executable] + arguments, capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            raise TestFailure(f"Kestrin {' '.join(arguments)} did not exit within 30 s (did it open its window?)")
        expect(run.returncode == 0, f"Kestrin {' '.join(arguments)} exited with {run.returncode}: {run.stderr}")
        expect(run.stdout.startswith(expected), f"Kestrin {' '.join(arguments)} printed {run.stdout[:200]!r}")
        expect(time.monotonic() - started < 10, f"Kestrin {' '.join(arguments)} took {time.monotonic() - started:.1f} s")
    with open("/dev/full", "w") as full:
        for arguments in (["--help"], ["--version"]):
            run = subprocess.run([executable] + arguments, stdout=full, stderr=subprocess.PIPE, text=True, timeout=30,
                                 stdin=subprocess.DEVNULL)
            expect(run.returncode == 1 and run.stderr == "Kestrin: standard output: cannot be written: no space left on the device\n",
                   f"Kestrin {' '.join(arguments)} > /dev/full: {run.returncode} {run.stderr!r}")
    run = subprocess.run([executable, "--bogus"], capture_output=True, text=True, timeout=30)
    expect(run.returncode == 2 and "unknown option '--bogus'" in run.stderr, f"--bogus: {run.returncode} {run.stderr!r}")

    missing = os.path.join(work, "missing song.wav")
    run = subprocess.run([executable, missing], capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
    expect(run.returncode == 1 and run.stderr == f"Kestrin: {missing}: no such file\n", f"a missing file: {run.returncode} {run.stderr!r}")
    run = subprocess.run([executable, missing, missing], capture_output=True, text=True, timeout=30)
    expect(run.returncode == 2 and "one file at most" in run.stderr, f"two files: {run.returncode} {run.stderr!r}")

    home = os.path.join(work, "no-display-home")
    os.makedirs(home)
    env = dict(os.environ, HOME=home)
    env.pop("DISPLAY", None)
    run = subprocess.run([executable], env=env, capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
    expect(run.returncode == 1, f"without a display the app exited with {run.returncode} (a negative code is a signal)")
    expect("Kestrin: no display to open a window on (DISPLAY is not set)" in run.stderr, f"without a display: {run.stderr!r}")
    print(f"--help and --version answered; without a display: {run.stderr.strip()}")


def run_xdg_and_screen_tests(executable, work):
    """With XDG_CONFIG_HOME set, the settings go there; a panel size stored there that is too large
    for the screen still opens a window within it."""
    home = os.path.join(work, "xdg-home")
    config = os.path.join(work, "xdg-config")
    os.makedirs(os.path.join(config, "Kestrin"))
    with open(os.path.join(config, "Kestrin", "panel.settings"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<KestrinPanel panelScale="2"/>\n')
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config, JACK_NO_START_SERVER="1")

    app = App(executable, env, os.path.join(work, "xdg.log"))
    app.wait_for_window()
    time.sleep(1.0)
    geometry = app.geometry()
    screen = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True, timeout=10).stdout.split()
    width, height = int(screen[0]), int(screen[1])
    x, y, w, h = (int(geometry[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    expect(x >= 0 and y >= 0 and x + w <= width and y + h <= height,
           f"at 200 % the window is {w}x{h} at {x},{y} on a {width}x{height} screen")
    app.close()
    expect(os.path.isfile(os.path.join(config, "Kestrin.settings")), "no settings in $XDG_CONFIG_HOME/Kestrin.settings")
    expect(not os.path.exists(os.path.join(home, ".config")), "the app wrote to ~/.config although XDG_CONFIG_HOME is set")
    print(f"settings in $XDG_CONFIG_HOME; at 200 % on a {width}x{height} screen the window is {w}x{h} at {x},{y}")


def run_file_test(executable, renderer, work):
    """`Kestrin song.wav`, as the desktop entry starts it for a file, opens the window with the file:
    its name in the title. The file name is taken relative to the working folder."""
    home = os.path.join(work, "file-home")
    os.makedirs(home)
    song = os.path.join(work, "my song.wav")
    subprocess.run([renderer, "--write-demo-clip", song], check=True, timeout=60, capture_output=True)
    env = dict(os.environ, HOME=home, JACK_NO_START_SERVER="1")
    env.pop("XDG_CONFIG_HOME", None)

    app = App(executable, env, os.path.join(work, "file.log"), ["my song.wav"], cwd=work)
    app.wait_for_window(title="Kestrin - my song.wav")
    app.close()
    settings = read_settings(os.path.join(home, ".config", "Kestrin.settings"))
    expect(song in settings.get("recentFiles", ""), f"the file is not among the recent files: {settings.get('recentFiles')!r}")
    print("Kestrin 'my song.wav' opened the file (window 'Kestrin - my song.wav') and kept it among the recent files")


def run_settings_pipe_test(executable, work):
    """A settings file that is a pipe would block a reader for ever: the app sets it aside, says so
    and starts on its defaults."""
    config = os.path.join(work, "pipe-config")
    os.makedirs(config)
    os.mkfifo(os.path.join(config, "Kestrin.settings"))
    env = dict(os.environ, HOME=os.path.join(work, "pipe-home"), XDG_CONFIG_HOME=config, JACK_NO_START_SERVER="1")
    app = App(executable, env, os.path.join(work, "pipe.log"))
    app.wait_for_window()
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.process.pid), "--name", "^Settings$"],
                           capture_output=True, text=True, timeout=10).stdout.split()
    expect(found, "no alert titled 'Settings' about the pipe")
    # Ctrl-C quits as the close button does (which the alert holds back until it is answered).
    app.process.send_signal(2)
    expect(app.process.wait(30) == 0, f"Ctrl-C ended the app with {app.process.returncode}")
    with open(os.path.join(work, "pipe.log")) as f:
        log = f.read()
    said = f"Kestrin: {config}/Kestrin.settings: is not a regular file (a device, pipe or socket); set aside as " \
           "Kestrin.settings.set-aside, and Kestrin starts on its defaults"
    expect(said in log, f"the app did not say: {said}\n{log[-1500:]}")
    expect(os.path.isfile(os.path.join(config, "Kestrin.settings")), "no settings file written in place of the pipe")
    print("a settings file that is a pipe was set aside with a message, and the app started and saved")


def write_noise_wav(path, seconds, rate=48000):
    frames = seconds * rate
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + frames * 4) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16))
        f.write(b"data" + struct.pack("<I", frames * 4))
        for _ in range(seconds):
            f.write(os.urandom(rate * 4))


def run_export_kill_test(executable, renderer, work):
    """Ended by SIGTERM or SIGHUP during an export, the app leaves no temporary file."""
    for signal_name, signal_number in (("TERM", 15), ("HUP", 1)):
        home = os.path.join(work, f"kill-{signal_name}-home")
        music = os.path.join(work, f"kill-{signal_name}")
        os.makedirs(os.path.join(home, ".config"))
        os.makedirs(music)
        song = os.path.join(music, "long.wav")
        # Noise, long enough at the slowest quality that the export is still running when it is ended.
        write_noise_wav(song, seconds=900)
        state_file = os.path.join(work, f"kill-{signal_name}.state")
        subprocess.run([renderer, "--quality", "best", "--drive", "50", "--save-state", state_file], check=True, timeout=60)
        with open(state_file, "rb") as f:
            write_settings(os.path.join(home, ".config", "Kestrin.settings"),
                           {"filterState": juce_base64_encode(f.read())})
        env = dict(os.environ, HOME=home, JACK_NO_START_SERVER="1")
        env.pop("XDG_CONFIG_HOME", None)
        app = App(executable, env, os.path.join(work, f"kill-{signal_name}.log"), [song])
        app.wait_for_window(title="Kestrin - long.wav")

        # The strip's EXPORT button: 700 x (notice 30 + strip 88 + panel 620) at the panel's scale,
        # under the title bar; the button's middle is at (655, 21) in the strip.
        geometry = app.geometry()
        scale = int(geometry["WIDTH"]) / 700
        title = int(geometry["HEIGHT"]) - round(738 * scale)
        deadline = time.monotonic() + 30
        dialog = []
        while not dialog and time.monotonic() < deadline:
            subprocess.run(["xdotool", "mousemove", "--window", app.window, str(round(655 * scale)),
                            str(title + round(51 * scale)), "click", "1"], check=True, timeout=10)
            time.sleep(1)
            dialog = subprocess.run(["xdotool", "search", "--all", "--pid", str(app.process.pid), "--name", "^Export$"],
                                    capture_output=True, text=True, timeout=10).stdout.split()
        expect(dialog, "the EXPORT button did not open the export dialog")
        subprocess.run(["xdotool", "key", "--window", dialog[0], "Return"], check=True, timeout=10)

        hidden = []
        deadline = time.monotonic() + 30
        while not hidden and time.monotonic() < deadline:
            hidden = [name for name in os.listdir(music) if name.startswith(".")]
            time.sleep(0.1)
        expect(hidden, f"no export began (files: {os.listdir(music)})")
        app.process.send_signal(signal_number)
        code = app.process.wait(30)
        expect(code == 128 + signal_number, f"SIG{signal_name} ended the app with {code}, not {128 + signal_number}")
        left = sorted(name for name in os.listdir(music) if name != "long.wav")
        expect(not left, f"SIG{signal_name} during the export left {left}")
        print(f"SIG{signal_name} during an export ({hidden[0]} being written) ended the app with {code} and left nothing")
        shutil.rmtree(music, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: standalone_e2e.py KESTRIN_APP KESTRIN_RENDER")

    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", sys.executable] + sys.argv)

    work = tempfile.mkdtemp(prefix="kestrin-standalone-")
    try:
        run_command_line_tests(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), work)
        run_test(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), work)
        run_xdg_and_screen_tests(os.path.abspath(sys.argv[1]), work)
        run_file_test(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), work)
        run_settings_pipe_test(os.path.abspath(sys.argv[1]), work)
        run_export_kill_test(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), work)
        print("PASS")
        return 0
    except TestFailure as failure:
        print(f"FAIL: {failure}")
        for name in sorted(os.listdir(work)):
            if name.endswith(".log"):
                with open(os.path.join(work, name)) as f:
                    print(f"--- {name}\n{f.read()[-2000:]}")
        return 1
    finally:
        for app in reversed(App.running):
            app.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
