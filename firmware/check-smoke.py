#!/usr/bin/env python3
"""Checks one aspect of a smoke run on real firmware from its serial log.

Usage: check-smoke.py SERIAL_LOG CHECK      CHECK: one of the names in CHECKS below
       check-smoke.py --image DRIVER.efi    the image is a PE32+ EFI boot-service driver
"""
import math
import re
import struct
import sys


def read_report(log_path):
    text = open(log_path, "rb").read().decode("latin-1")
    text = re.sub(r"\x1b\[[0-9;?=]*[A-Za-z]", "", text)
    lines = text.replace("\r", "\n").split("\n")
    report = []
    for line in lines:
        at = line.find("am4smoke: ")
        if at >= 0:
            report.append(line[at + len("am4smoke: "):].rstrip())
    return lines, report


def has(report, pattern):
    return any(re.search(pattern, l) for l in report)


def check_driver(lines, report):
    problems = []
    for pattern, what in [
        (r"^start, firmware", "the loader did not start"),
        (r"^board volume: EFI_SUCCESS$", "the DXE core refused the board volume"),
        (r"^LoadImage .*: EFI_SUCCESS$", "the driver image did not load"),
        (r"^driver strings: package list [0-9a-f-]{36}, [1-9]\d* bytes$",
         "the firmware found no package list in the driver image's HII resource"),
        (r"^StartImage: EFI_SUCCESS$", "the driver's entry failed"),
        (r"^checks done$", "the loader did not finish its checks"),
    ]:
        if not has(report, pattern):
            problems.append(what)
    return problems


def check_protocols(lines, report):
    problems = []
    for guid, name in [("8a91b1e1-56c7-4adc-abeb-1c2ca1729eff", "boot-time manager"),
                       ("b9d4c360-bcfb-4f9b-9298-53c136982258", "form browser 2"),
                       ("73905351-eb4d-4637-a83b-d1bf6c1c48eb", "boot logo invalidate")]:
        if not has(report, rf"^protocol {guid} \({name}\)$"):
            problems.append(f"the {name} protocol was not installed")
    return problems


# Formsets OVMF registers before the boot manager runs, as the parser must report them.
OVMF_FORMSETS = ["Secure Boot Configuration", "OVMF Platform Configuration", "Tls Auth Configuration",
                 "iSCSI Configuration"]


def check_formsets(lines, report):
    problems = []
    for title in OVMF_FORMSETS:
        m = [re.match(rf'^formset "{re.escape(title)}" [0-9a-f-]{{36}}: (\d+) forms$', l) for l in report]
        m = [x for x in m if x]
        if not m:
            problems.append(f'formset "{title}" was not reported')
        elif int(m[0].group(1)) == 0:
            problems.append(f'formset "{title}" was reported with no form')
    if not has(report, r'^  form 0x[0-9a-f]{4} ".+": [1-9]\d* controls \(.+\)$'):
        problems.append("no form with controls was reported")
    if has(report, r"^formset refused"):
        problems.append("the parser refused one of the firmware's form packages")
    return problems


def check_handshake(lines, report):
    # With no login and no wait the handshake boots the one option: the loader itself, whose
    # nested start stands for the operating system and shuts the machine down; a status is
    # printed only when the handshake comes back.
    if not has(report, r"^handshake set-up: EFI_SUCCESS$"):
        return ["the handshake's boot option and time-out could not be set"]
    if has(report, r"^handshake: EFI_[A-Z_]+$"):
        return []
    if has(report, r"^nested start from the handshake's boot option$"):
        return []
    return ["the handshake neither booted its option nor returned a status"]


def check_firmware_clean(lines, report):
    problems = []
    for line in lines:
        if re.search(r"X64 Exception Type|!!!! .*Exception|ASSERT[ _\[(]|ASSERT_EFI_ERROR", line):
            problems.append(f"the firmware printed: {line.strip()}")
    return problems


HOST_MATH = {
    "sin(0.5)": math.sin(0.5), "cos(0.5)": math.cos(0.5), "tan(0.5)": math.tan(0.5),
    "acos(0.5)": math.acos(0.5), "atan2(0.5,3)": math.atan2(0.5, 3.0), "exp(3)": math.exp(3.0),
    "log(3)": math.log(3.0), "pow(3,0.5)": math.pow(3.0, 0.5), "sqrt(3)": math.sqrt(3.0),
    "fmod(3,0.5)": math.fmod(3.0, 0.75), "hypot(3,0.5)": math.hypot(3.0, 0.5),
    "floor(-0.5)": math.floor(-0.5), "cbrt(3)": 3.0 ** (1.0 / 3.0),
}


def check_runtime(lines, report):
    problems = []
    seen = 0
    for l in report:
        m = re.match(r"^math (\S+) = ([0-9a-f]{16})$", l)
        if not m:
            continue
        seen += 1
        got = struct.unpack("<d", struct.pack("<Q", int(m.group(2), 16)))[0]
        want = float(HOST_MATH[m.group(1)])
        if not math.isclose(got, want, rel_tol=4e-16, abs_tol=0.0):
            problems.append(f"{m.group(1)}: firmware {got!r}, host {want!r}")
    if seen != len(HOST_MATH):
        problems.append(f"{seen} of {len(HOST_MATH)} mathematical results were printed")
    if not has(report, r"^printf -42\| 3\.14\|beef\|ok\|0\.0001$"):
        problems.append("formatted printing differs from the C library's")
    return problems


def check_libraries(lines, report):
    problems = []
    for pattern, what in [
        (r"^cairo no error has occurred centre ffff8000 corner ff000000$", "Cairo did not draw the disc"),
        (r"^freetype DejaVu Sans glyph A advance 22 bitmap \d+x2\d$", "FreeType did not render the glyph"),
        (r"^png 2x1 zlib 1\.2\.13 pixels ff0000 0000ff$", "libpng did not decode the picture"),
        (r"^png truncated refused$", "a truncated picture did not unwind through libpng's error jump"),
        (r'^lzma 0 bytes 240 "am4 lzma ok"$', "liblzma did not unpack the stream"),
    ]:
        if not has(report, pattern):
            problems.append(what)
    return problems


CHECKS = {
    "driver": check_driver, "protocols": check_protocols, "formsets": check_formsets,
    "handshake": check_handshake, "firmware_clean": check_firmware_clean, "runtime": check_runtime,
    "libraries": check_libraries,
}


def check_image(path):
    data = open(path, "rb").read()
    if data[:2] != b"MZ":
        return ["no MZ header"]
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return ["no PE signature"]
    machine = struct.unpack_from("<H", data, pe + 4)[0]
    magic, = struct.unpack_from("<H", data, pe + 24)
    subsystem, = struct.unpack_from("<H", data, pe + 24 + 68)
    problems = []
    if machine != 0x8664:
        problems.append(f"machine {machine:#x}, not x86-64")
    if magic != 0x20B:
        problems.append(f"optional header magic {magic:#x}, not PE32+")
    if subsystem != 11:
        problems.append(f"subsystem {subsystem}, not EFI boot service driver (11)")
    return problems


def main():
    if sys.argv[1] == "--image":
        problems = check_image(sys.argv[2])
        name = "image"
    else:
        lines, report = read_report(sys.argv[1])
        name = sys.argv[2]
        if name == "print":
            print("\n".join(report))
            return 0
        problems = CHECKS[name](lines, report)
    if problems:
        print(f"ovmf check {name} FAILED:\n  " + "\n  ".join(problems), file=sys.stderr)
        return 1
    print(f"ovmf check {name} passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
