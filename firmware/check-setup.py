#!/usr/bin/env python3
"""Checks one aspect of a setup run on real firmware (run-setup.sh) from its output folder.

Usage: check-setup.py CHECK OUT_DIR [ARGS...]      CHECK: one of the names in CHECKS below
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from setup_run import read_ppm  # noqa: E402


def serial_text(out):
    text = open(os.path.join(out, "serial.log"), "rb").read().decode("latin-1")
    return re.sub(r"\x1b\[[0-9;?=]*[A-Za-z]", "", text).replace("\r", "\n")


def loader_lines(out):
    lines = []
    for line in serial_text(out).split("\n"):
        at = line.find("am4smoke: ")
        if at >= 0:
            lines.append(line[at + len("am4smoke: "):].rstrip())
    return lines


def run_log(out):
    return open(os.path.join(out, "run.log")).read()


def frame(out, number):
    path = os.path.join(out, f"frame-{int(number):03d}.ppm")
    if not os.path.exists(path):
        return None
    return read_ppm(path)


def in_order(lines, patterns):
    """The first pattern not found after the ones before it, or None when all are in order."""
    at = 0
    for pattern in patterns:
        while at < len(lines) and not re.search(pattern, lines[at]):
            at += 1
        if at == len(lines):
            return pattern
        at += 1
    return None


def differing_share(a, b):
    if a[0] != b[0] or a[1] != b[1]:
        return 1.0
    pa, pb = a[2], b[2]
    differ = sum(1 for i in range(0, len(pa), 3 * 7) if pa[i:i + 3] != pb[i:i + 3])
    return differ / (len(pa) // (3 * 7))


def near(rgb, want, tolerance=12):
    return sum((int(rgb[i]) - ((want >> (16 - 8 * i)) & 0xFF)) ** 2 for i in range(3)) < tolerance ** 2


# The first setup page's colours at probe points of the 1024 x 768 frame (the advanced
# page's frame as it is drawn without the board's image package): the top bar, the tab
# strip, the tab area, the monitor panel and the bottom bar.
PAGE_PROBES = [
    ((600, 40), 0x0B1118, "the top bar"), ((780, 85), 0x1A2633, "the tab strip"),
    ((600, 540), 0x16212C, "the tab area"), ((20, 300), 0x16212C, "the tab area"),
    ((930, 400), 0x0F1A24, "the monitor panel"), ((600, 720), 0x0B1118, "the bottom bar"),
]


def check_entered(out, *args):
    """Setup was entered through the GUI: the hot-key wait, a key, the GUI's pointer range, the
    setup entry and the GUI's main loop, in this order; no stand-in and no reset on the way."""
    lines = loader_lines(out)
    problems = []
    missing = in_order(lines, [r"^hot-key wait started$", r"^key \d+ read$", r"^pointer device: range 0,0 1024x768 over ",
                               r"^setup entry signalled$", r"^GUI main loop running$"])
    if missing:
        problems.append(f"the setup entry did not go as expected: no '{missing}' in order")
    text = serial_text(out)
    for fault in ["Setup cannot start", "no font could be loaded"]:
        if fault in text:
            problems.append(f"the driver printed '{fault}'")
    if sum(1 for line in lines if line.startswith("start, firmware")) != 1:
        problems.append("the machine was reset on the way into setup")
    log = run_log(out)
    if "QEMU ended while waiting" in log or "time-out waiting" in log:
        problems.append("the run stopped before setup was up: " + log.strip().split("\n")[-1])
    return problems


def check_first_page(out, boot_shot, page_shot, *args):
    """The setup's first page differs from the boot screen and shows the page's colours."""
    boot, page = frame(out, boot_shot), frame(out, page_shot)
    if boot is None or page is None:
        return ["a shot is missing"]
    problems = []
    if page[0] != 1024 or page[1] != 768:
        problems.append(f"the page is {page[0]}x{page[1]}, not 1024x768")
        return problems
    if differing_share(boot, page) < 0.2:
        problems.append("the page hardly differs from the boot screen")
    for (x, y), want, what in PAGE_PROBES:
        at = (y * page[0] + x) * 3
        rgb = page[2][at:at + 3]
        if not near(rgb, want):
            problems.append(f"{what} at {x},{y} is {rgb.hex()}, not {want:06x}")
    return problems


def check_changed(out, *shots):
    """Each shot differs from the one before it (the keys between them changed the page)."""
    problems = []
    frames = [frame(out, n) for n in shots]
    if any(f is None for f in frames):
        return ["a shot is missing"]
    for n in range(1, len(shots)):
        if differing_share(frames[n - 1], frames[n]) == 0.0:
            problems.append(f"frame {shots[n]} is the same as frame {shots[n - 1]}")
    return problems


def check_exit_boots(out, *args):
    """Leaving setup without saving returned to the handshake, which booted its option."""
    lines = loader_lines(out)
    problems = []
    missing = in_order(lines, [r"^GUI main loop running$", r"^GUI released", r"^setup returned$",
                               r"^nested start from the handshake's boot option$"])
    if missing:
        problems.append(f"setup was not left for the boot: no '{missing}' in order")
    if "QEMU ended by itself" not in run_log(out):
        problems.append("the run did not end by itself (the boot took no place)")
    return problems


# The tab strip of the 1024 x 768 frame and the focused tab's title colour.
TAB_STRIP = (44, 81, 793, 110)
TAB_TITLE = 0x1CECFE


def check_sendform(out, title, shot, *args):
    """SendForm showed the named formset: the loader named it, the GUI ran, the screen shows
    more than a blank, and the formset's tab shows its title (text in the focused tab's
    colour on the tab strip)."""
    lines = loader_lines(out)
    problems = []
    missing = in_order(lines, [rf'^SendForm formset "{re.escape(title)}" [0-9a-f-]{{36}}$',
                               r"^pointer device: range 0,0 1024x768 over ", r"^setup entry signalled$",
                               r"^GUI main loop running$"])
    if missing:
        problems.append(f"SendForm did not show the formset: no '{missing}' in order")
    shown = frame(out, shot)
    if shown is None:
        return problems + ["the shot is missing"]
    pixels = shown[2]
    counts = {}
    for i in range(0, len(pixels), 3 * 5):
        counts[pixels[i:i + 3]] = counts.get(pixels[i:i + 3], 0) + 1
    top = max(counts.values())
    if len(counts) < 3 or top > 0.97 * sum(counts.values()):
        problems.append("the screen is blank")
    x0, y0, x1, y1 = TAB_STRIP
    titled = sum(1 for y in range(y0, y1) for x in range(x0, x1)
                 if near(pixels[(y * shown[0] + x) * 3:(y * shown[0] + x) * 3 + 3], TAB_TITLE, 40))
    if titled < 300:
        problems.append(f"the formset's tab shows no title ({titled} title pixels on the tab strip)")
    return problems


def variable_line(out, name):
    for line in loader_lines(out):
        m = re.match(rf"^variable {re.escape(name)} [0-9a-f-]{{36}}: (.*)$", line)
        if m:
            return m.group(1)
    return None


def check_saved(out, readback, name, *expected):
    """The value changed in setup and saved with F10 is in the variable store after the reset:
    the second boot reads the variable back changed (and, for each OFFSET=XX given, with the
    byte XX at that offset); no store refused a write on the way."""
    problems = []
    before = variable_line(out, name)
    after = variable_line(readback, name)
    lines = loader_lines(out)
    if in_order(lines, [r"^GUI main loop running$", r"^GUI released"]):
        problems.append("the setup did not run and end")
    if any(line.startswith("SendForm: ") or line.startswith("setup returned") for line in lines):
        problems.append("setup came back instead of resetting after the save")
    for line in lines:
        if re.match(r"^(RouteConfig |board forms: .* not stored)", line):
            problems.append(f"a write was refused: {line}")
    if "QEMU ended by itself" not in run_log(out):
        problems.append("the save did not end the run with a reset")
    if before is None or after is None:
        problems.append(f"the variable {name} was not printed in both boots")
        return problems
    m = re.match(r"^\d+ bytes ([0-9a-f]+)$", after)
    if not m:
        problems.append(f"the second boot did not find {name}: {after}")
    elif before == after:
        problems.append(f"{name} is unchanged after the save: {after}")
    else:
        data = bytes.fromhex(m.group(1))
        for pair in expected:
            offset, value = (int(part, 16) for part in pair.split("="))
            if offset >= len(data) or data[offset] != value:
                got = f"{data[offset]:02x}" if offset < len(data) else "nothing"
                problems.append(f"{name} holds {got} at offset {offset:#x}, not {value:02x}")
    return problems


CHECKS = {
    "entered": check_entered, "first_page": check_first_page, "changed": check_changed,
    "exit_boots": check_exit_boots, "sendform": check_sendform, "saved": check_saved,
}


def main():
    name, out = sys.argv[1], sys.argv[2]
    problems = CHECKS[name](out, *sys.argv[3:])
    if problems:
        print(f"ovmf setup check {name} FAILED:\n  " + "\n  ".join(problems), file=sys.stderr)
        return 1
    print(f"ovmf setup check {name} passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
