#!/usr/bin/env python3
"""Fails the build when firmware code includes a C++ standard library header or the emulator.

Usage: check_firmware_includes.py SOURCE_DIR STAMP_FILE
"""
import pathlib
import re
import sys

FIRMWARE_DIRS = ["efi", "setup_model", "engine_ui", "boot", "gui/core", "gui/widgets",
                 "gui/pages", "netupdate", "resources"]

# C++ library headers (no ".h"), which firmware code may not use.
CXX_HEADERS = {
    "algorithm", "any", "array", "atomic", "bitset", "chrono", "codecvt", "complex",
    "condition_variable", "deque", "exception", "filesystem", "forward_list", "fstream",
    "functional", "future", "initializer_list", "iomanip", "ios", "iosfwd", "iostream",
    "istream", "iterator", "limits", "list", "locale", "map", "memory", "memory_resource",
    "mutex", "new", "numeric", "optional", "ostream", "queue", "random", "ratio", "regex",
    "scoped_allocator", "set", "shared_mutex", "sstream", "stack", "stdexcept", "streambuf",
    "string", "string_view", "system_error", "thread", "tuple", "type_traits", "typeindex",
    "typeinfo", "unordered_map", "unordered_set", "utility", "valarray", "variant", "vector",
    "cstdio", "cstdlib", "cstring", "cstdint", "cstddef", "cstdarg", "cmath", "cassert",
    "cctype", "cwchar", "climits", "cfloat", "ctime", "cerrno", "csetjmp", "csignal",
    "cinttypes", "cuchar", "cwctype", "clocale",
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    stamp = pathlib.Path(sys.argv[2])
    problems = []
    for folder in FIRMWARE_DIRS:
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in (".h", ".cpp", ".inc"):
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                name = match.group(2).strip()
                where = f"{path.relative_to(root)}:{number}"
                if name.startswith("emu/") or "/emu/" in name:
                    problems.append(f"{where}: firmware code includes the emulator ({name})")
                elif match.group(1) == "<" and name in CXX_HEADERS:
                    problems.append(f"{where}: firmware code includes the C++ library header <{name}>")
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    stamp.write_text("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
