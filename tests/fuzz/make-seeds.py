#!/usr/bin/env python3
"""Writes the seed corpus for the state fuzzer: real saved blocks from kestrin-render,
truncated and bit-flipped copies, odd length fields and foreign XML.
Usage: make-seeds.py PATH/TO/kestrin-render OUTPUT_FOLDER"""
import os
import random
import struct
import subprocess
import sys
import tempfile

render, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
declaration = '<?xml version="1.0" encoding="UTF-8"?> '


def saved(*options):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "s.state")
        subprocess.run([render, "--save-state", path, *options], check=True)
        return open(path, "rb").read()


def block(text, length=None, magic=b"VC2!"):
    data = text.encode("utf-8") if isinstance(text, str) else text
    return magic + struct.pack("<I", len(data) if length is None else length) + data + b"\0"


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


real = {
    "fresh": saved(),
    "diode-hot": saved("--type", "diode", "--drive", "100", "--warmth", "0", "--mix", "50"),
    "everything-moved": saved("--type", "tube", "--drive", "62.5", "--warmth", "80", "--mix", "35",
                              "--output-gain", "-7.5", "--high-cut", "4200", "--low-cut", "120",
                              "--sub-protection", "off", "--bypass", "on"),
    # With the A/B slots and the preset they came from.
    "preset-slots": saved("--preset", "Drum Smash", "--drive", "70"),
}
for name, data in real.items():
    write(f"real-{name}.state", data)

fresh = real["fresh"]
for cut in (0, 3, 8, 9, 40, len(fresh) // 2, len(fresh) - 2, len(fresh) - 1):
    write(f"truncated-{cut}.state", fresh[:cut])

rng = random.Random(7)
for i in range(12):
    data = bytearray(real["everything-moved"])
    for _ in range(1 + i % 4):
        bit = rng.randrange(len(data) * 8)
        data[bit // 8] ^= 1 << (bit % 8)
    write(f"bitflip-{i:02}.state", bytes(data))

text = fresh[8:-1].decode()
for name, length in (("zero", 0), ("negative", 0xFFFFFFFF), ("huge", 0x7FFFFFFF), ("short", 20)):
    write(f"length-{name}.state", block(text, length))
write("magic-other.state", block(text, magic=b"VC1!"))

foreign = {
    "root-other": '<PluginState><PARAM id="drive" value="50"/></PluginState>',
    "root-lowercase": '<parameters><PARAM id="drive" value="50"/></parameters>',
    "partial": '<Parameters><PARAM id="mix" value="40"/><PARAM id="satType" value="3"/></Parameters>',
    "over-range": '<Parameters><PARAM id="drive" value="250"/><PARAM id="lowCut" value="-3"/></Parameters>',
    "non-finite": '<Parameters><PARAM id="drive" value="nan"/><PARAM id="mix" value="inf"/></Parameters>',
    "no-value": '<Parameters><PARAM id="warmth"/></Parameters>',
    "nested": '<Parameters><PARAM id="drive" value="5"><PARAM id="mix" value="1"/></PARAM></Parameters>',
    "comment": '<Parameters><!-- <PARAM id="drive" value="9"/> --><PARAM id="bypass" value="1"/></Parameters>',
    "entities": '<Parameters><PARAM id="&#100;rive" value="&#52;2"/></Parameters>',
    "unclosed": '<Parameters><PARAM id="drive" value="5"',
    "unicode": '<Parameters><PARAM id="drive" value="12" note="\u00e9\u4e2d"/></Parameters>',
}
for name, xml in foreign.items():
    write(f"xml-{name}.state", block(declaration + xml))
write("not-xml.state", block("drive=10, mix=20"))
