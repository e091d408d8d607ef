#!/usr/bin/env python3
"""Fails when a name of tools/trade_names.txt appears in the tree.

Usage: check_trade_names.py SOURCE_DIR
       check_trade_names.py --self-test   (plants names in a scratch tree and checks the hits)

Every text file under SOURCE_DIR is read, except the list itself, git's folder and build output
(folders named build*, out). Each hit is printed as path:line: name; the exit status is 1 when
there is any, 2 when the list cannot be read.
"""
import os
import re
import sys

SKIP_DIRS = {".git", "out"}


def load_names(path):
    names = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                names.append(line)
    return names


def pattern_for(names):
    # A whole word: no letter or digit right before or after the name.
    alternatives = "|".join(re.escape(n) for n in sorted(names, key=len, reverse=True))
    return re.compile(r"(?<![A-Za-z0-9])(" + alternatives + r")(?![A-Za-z0-9])", re.IGNORECASE)


def text_files(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("build"))
        for name in sorted(files):
            yield os.path.join(folder, name)


def self_test():
    import contextlib
    import io
    import tempfile
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "tools"))
        os.makedirs(os.path.join(root, "build", "x"))
        with open(os.path.join(root, "tools", "trade_names.txt"), "w") as f:
            f.write("# comment\nAcme Turbo\nZed\n")
        files = {
            "clean.cpp": "Zedd and ZedX are other words; Acme alone too.\n",
            "hit.cpp": "line one\n  b.Text(\"ACME turbo\");  // zed\n",
            "build/x/gen.cpp": "Zed in build output is not ours\n",
            "logo.bin": "Zed\0binary",
        }
        for name, text in files.items():
            with open(os.path.join(root, name), "w") as f:
                f.write(text)
        out = io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
            status = main(["check", root])
        expected = "hit.cpp:2: ACME turbo\nhit.cpp:2: zed\n"
        if status != 1 or out.getvalue() != expected:
            print(f"self-test: status {status}, hits:\n{out.getvalue()}", file=sys.stderr)
            return 1
        os.remove(os.path.join(root, "hit.cpp"))
        with contextlib.redirect_stdout(io.StringIO()):
            status = main(["check", root])
        if status != 0:
            print(f"self-test: clean tree gave status {status}", file=sys.stderr)
            return 1
    return 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = os.path.abspath(argv[1])
    list_path = os.path.join(root, "tools", "trade_names.txt")
    try:
        names = load_names(list_path)
    except OSError as e:
        print(f"{list_path}: {e.strerror}", file=sys.stderr)
        return 2
    if not names:
        print(f"{list_path}: no names", file=sys.stderr)
        return 2
    pattern = pattern_for(names)
    hits = 0
    for path in text_files(root):
        if os.path.abspath(path) == list_path:
            continue
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            continue
        if b"\0" in data:
            continue  # binary: fonts, pictures, volumes
        text = data.decode("utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            for match in pattern.finditer(line):
                print(f"{os.path.relpath(path, root)}:{number}: {match.group(1)}")
                hits += 1
    if hits:
        print(f"{hits} use(s) of a name listed in tools/trade_names.txt: use a name of our own",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
