#!/usr/bin/env python3
"""Fails when the system folders spell one GUID value more than once: a GUID the system code
uses is defined once (the protocol and variable GUIDs in efi/Guids.cpp) and every use refers
to that definition.

Usage: check_guids_once.py SOURCE_DIR
       check_guids_once.py --self-test
"""
import collections
import pathlib
import re
import sys
import tempfile

SYSTEM_DIRS = ["efi", "setup_model", "engine_ui", "boot", "gui", "netupdate", "resources"]

NUMBER = r"(?:0[xX][0-9A-Fa-f]+|\d+)[uUlL]*"
GUID = re.compile(r"\{\s*(" + NUMBER + r")\s*,\s*(" + NUMBER + r")\s*,\s*(" + NUMBER + r")\s*,\s*\{((?:\s*"
                  + NUMBER + r"\s*,){7}\s*" + NUMBER + r")\s*\}\s*\}")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def value(text: str) -> int:
    return int(text.rstrip("uUlL"), 0)


def spelled(match) -> str:
    """The GUID as registry text (upper case), from the four fields of a C initializer."""
    data1, data2, data3 = (value(match.group(i)) for i in (1, 2, 3))
    tail = [value(part.strip()) for part in match.group(4).split(",")]
    return "%08X-%04X-%04X-%s" % (data1, data2, data3, "".join("%02X" % b for b in tail))


def blank_comments(text: str) -> str:
    """The text with comments replaced by blanks of the same lines (line numbers kept)."""
    return COMMENT.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def check(root: pathlib.Path) -> list:
    """One line per GUID value that is spelled more than once, naming every place."""
    places = collections.defaultdict(list)
    for folder in SYSTEM_DIRS:
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in (".h", ".cpp", ".inc"):
                continue
            text = blank_comments(path.read_text(encoding="utf-8", errors="replace"))
            for match in GUID.finditer(text):
                line = text.count("\n", 0, match.start()) + 1
                places[spelled(match)].append(f"{path.relative_to(root).as_posix()}:{line}")
    return [f"GUID {guid} is spelled {len(where)} times ({', '.join(where)}); define it once in "
            f"efi/Guids.cpp and refer to it" for guid, where in sorted(places.items()) if len(where) > 1]


def self_test() -> int:
    once = "EFI_GUID gA = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};\n"
    twice = "static EFI_GUID B = {0x00000001, 0x0002, 0x0003, {0x04, 5, 6, 7, 8, 9, 10, 0x0B}};\n"
    commented = "// {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}}\n"
    with tempfile.TemporaryDirectory() as name:
        root = pathlib.Path(name)
        (root / "efi").mkdir()
        (root / "boot").mkdir()
        (root / "efi" / "Guids.cpp").write_text(once)
        (root / "boot" / "Use.cpp").write_text(commented)
        if check(root):
            print("a GUID spelled once (and in a comment) was refused", file=sys.stderr)
            return 1
        (root / "boot" / "Use.cpp").write_text(twice)
        problems = check(root)
        if len(problems) != 1 or "boot/Use.cpp:1" not in problems[0] or "efi/Guids.cpp:1" not in problems[0]:
            print("a GUID spelled twice was not refused: %r" % problems, file=sys.stderr)
            return 1
    return 0


def main() -> int:
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    problems = check(pathlib.Path(sys.argv[1]))
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
