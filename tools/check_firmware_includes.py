#!/usr/bin/env python3
"""Fails the build when firmware code includes a C++ standard library header or the emulator,
or when an include runs upward against the layer order below and is not in the allowlist.

Usage: check_firmware_includes.py SOURCE_DIR STAMP_FILE
"""
import pathlib
import re
import sys

# The layers of the system, lowest first. A file may include headers of its own layer and of
# the layers before it; a call upward goes through an interface header at the caller's layer
# (declared there, defined above) or through a registration point set at module entry.
# setup_model carries the helper library (setup_model/Helper*).
LAYERS = ["efi", "setup_model", "engine_ui", "boot", "gui/core", "gui/widgets", "gui/pages",
          "netupdate"]

# Upward includes that are still allowed, each with the reason it is still there. The list
# may only shrink: an entry that no longer matches an include fails the check too, so it is
# removed as soon as its include goes; a new upward include needs an interface header instead.
UPWARD_ALLOWED = {
}

FIRMWARE_DIRS = LAYERS + ["resources"]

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


def layer_of(path: str):
    """The index in LAYERS of the layer that holds path (a path relative to the top folder)."""
    found = None
    for index, layer in enumerate(LAYERS):
        if path == layer or path.startswith(layer + "/"):
            found = index
    return found


def check(root: pathlib.Path, allowed=None) -> list:
    """The problems of the tree under root, one line each (empty when it passes)."""
    if allowed is None:
        allowed = UPWARD_ALLOWED
    problems = []
    used = set()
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
                elif match.group(1) == '"':
                    source = path.relative_to(root).as_posix()
                    own, target = layer_of(source), layer_of(name)
                    if own is None or target is None or target <= own:
                        continue
                    if (source, name) in allowed:
                        used.add((source, name))
                        continue
                    problems.append(f"{where}: {LAYERS[own]} includes {name} of the higher layer "
                                    f"{LAYERS[target]}; declare what it calls in an interface header "
                                    f"of {LAYERS[own]} (or register it at module entry)")
    for source, name in sorted(set(allowed) - used):
        problems.append(f"{source}: allowlisted upward include of {name} is gone; "
                        f"remove its entry from UPWARD_ALLOWED")
    return problems


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    stamp = pathlib.Path(sys.argv[2])
    problems = check(root)
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    stamp.write_text("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
