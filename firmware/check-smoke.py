#!/usr/bin/env python3
"""Checks the smoke loader's serial output: the driver loaded and started, its protocols,
the forms report, the handshake's status, and the C library's results against the host's."""
import math
import re
import struct
import sys

log_path, note = sys.argv[1], sys.argv[2]
text = open(log_path, "rb").read().decode("latin-1")
text = re.sub(r"\x1b\[[0-9;?=]*[A-Za-z]", "", text)
report = []
for line in text.replace("\r", "\n").split("\n"):
    at = line.find("am4smoke: ")
    if at >= 0:
        report.append(line[at + len("am4smoke: "):].rstrip())
print("\n".join(report))
problems = []


def need(pattern, what):
    if not any(re.search(pattern, l) for l in report):
        problems.append(what)


need(r"^start, firmware", "the loader did not start")
need(r"^board volume: EFI_SUCCESS$", "the DXE core refused the board volume")
need(r"^LoadImage .*: EFI_SUCCESS$", "the driver image did not load")
need(r"^StartImage: EFI_SUCCESS$", "the driver's entry failed")
need(r"^protocol 8a91b1e1-56c7-4adc-abeb-1c2ca1729eff \(boot-time manager\)$",
     "the boot-time manager protocol was not installed")
need(r"^formset \".+\" [0-9a-f-]{36}: \d+ forms$", "no formset was reported")
need(r"^  form 0x[0-9a-f]{4} \".*\": \d+ controls", "no form was reported")
need(r"^handshake: ", "the handshake was not called")
need(r"^done$", "the loader did not finish")

host = {
    "sin(0.5)": math.sin(0.5), "cos(0.5)": math.cos(0.5), "tan(0.5)": math.tan(0.5),
    "acos(0.5)": math.acos(0.5), "atan2(0.5,3)": math.atan2(0.5, 3.0), "exp(3)": math.exp(3.0),
    "log(3)": math.log(3.0), "pow(3,0.5)": math.pow(3.0, 0.5), "sqrt(3)": math.sqrt(3.0),
    "fmod(3,0.5)": math.fmod(3.0, 0.75), "hypot(3,0.5)": math.hypot(3.0, 0.5),
    "floor(-0.5)": math.floor(-0.5), "cbrt(3)": 3.0 ** (1.0 / 3.0),
}
seen = 0
for l in report:
    m = re.match(r"^math (\S+) = ([0-9a-f]{16})$", l)
    if not m:
        continue
    seen += 1
    got = struct.unpack("<d", struct.pack("<Q", int(m.group(2), 16)))[0]
    want = float(host[m.group(1)])
    if not math.isclose(got, want, rel_tol=4e-16, abs_tol=0.0):
        problems.append(f"{m.group(1)}: firmware {got!r}, host {want!r}")
if seen != len(host):
    problems.append(f"{seen} of {len(host)} library results were printed")
need(r"^printf -42\| 3\.14\|beef\|ok\|0\.0001$", "formatted printing differs from the C library's")

need(r"^cairo no error has occurred centre ffff8000 corner ff000000$", "Cairo did not draw the disc")
need(r"^freetype DejaVu Sans glyph A advance 22 bitmap \d+x2\d$", "FreeType did not render the glyph")
need(r'^lzma 0 bytes 240 "am4 lzma ok"$', "liblzma did not unpack the stream")
need(r"^png 2x1 zlib 1\.2\.13 pixels ff0000 0000ff$", "libpng did not decode the picture")

if problems:
    print(f"firmware smoke run FAILED ({note}):\n  " + "\n  ".join(problems), file=sys.stderr)
    sys.exit(1)
print(f"firmware smoke run passed ({note})")
