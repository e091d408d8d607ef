#!/usr/bin/env python3
"""Fails when a source file of the setup model, the engine objects, the boot side, the GUI
core, the widgets or the pages keeps private mutable state outside its one state record, or
a public mutable global that is not one of the named globals.

A unit keeps its private state in one file-scope record with one reset. Private means `static`
at file scope or inside an anonymous namespace. Per file this check allows one private
mutable variable of a structure type (the record); it refuses every other private mutable
variable (a loose scalar, pointer or array, or a second record) and every mutable
function-local `static`. Constants pass (`const`, `constexpr`, pointers declared `* const`),
and so do EFI_GUID variables and the protocol interfaces a unit installs (non-const only
because the UEFI calls take non-const pointers). What is still allowed is listed, one `path name` a line with its reason, in
tools/module_state_allowlist.txt; the list only shrinks: an entry that no longer matches is
refused too.

A public mutable variable at file scope (neither `static` nor in an anonymous namespace) is
refused unless it is one of the named globals other units read, listed one `path name` a line
with its reason in tools/module_public_globals.txt; that list only shrinks as well. The
same constants, EFI_GUID variables and protocol interfaces pass.

Usage: check_module_state.py SOURCE_DIR
       check_module_state.py --self-test
"""
import pathlib
import re
import sys
import tempfile

STATE_DIRS = ["setup_model", "engine_ui", "boot", "gui/core", "gui/widgets", "gui/pages"]
ALLOWLIST = "tools/module_state_allowlist.txt"
PUBLIC_LIST = "tools/module_public_globals.txt"

# Types that are never a record.
SCALARS = {
    "BOOLEAN", "CHAR8", "CHAR16", "INT8", "INT16", "INT32", "INT64", "INTN", "UINT8", "UINT16",
    "UINT32", "UINT64", "UINTN", "EFI_STATUS", "EFI_HANDLE", "EFI_EVENT", "EFI_HII_HANDLE",
    "EFI_TPL", "EFI_STRING_ID", "VOID", "bool", "char", "int", "unsigned", "long", "short",
}
EXEMPT_TYPES = {"EFI_GUID"}


def blank(text: str) -> str:
    """Comments, string and character literals and preprocessor lines blanked (lines kept)."""
    keep_lines = lambda m: re.sub(r"[^\n]", " ", m.group(0))

    # One pass, so that a "//" inside a string literal does not start a comment.
    def replace(match):
        token = match.group(0)
        if token.startswith("/"):
            return keep_lines(match)
        quote = token[-1]
        return quote * 2 + " " * (len(token) - 2)

    text = re.sub(r"//[^\n]*|/\*.*?\*/|u?8?L?\"(?:\\.|[^\"\\\n])*\"|u?L?'(?:\\.|[^'\\\n])*'", replace, text,
                  flags=re.S)
    return re.sub(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", keep_lines, text, flags=re.M)


def skip_braces(text: str, start: int) -> int:
    """The index after the brace that closes the one at start."""
    depth = 0
    for index in range(start, len(text)):
        if text[index] == "{":
            depth += 1
        elif text[index] == "}":
            depth -= 1
            if depth == 0:
                return index + 1
    return len(text)


def top_level(text: str):
    """Yields (line, statement, private) for each file-scope statement ending in ';', and
    ('function', line, body) for each function body."""
    index, anonymous, start = 0, [], 0
    while index < len(text):
        char = text[index]
        if char == "{":
            head = text[start:index].strip()
            if re.fullmatch(r"(?:inline\s+)?namespace(?:\s+\w+)?|extern\s+\"\"", head):
                anonymous.append(re.fullmatch(r"(?:inline\s+)?namespace", head) is not None)
                index += 1
                start = index
                continue
            end = skip_braces(text, index)
            if "=" in head or re.match(r"(?:static\s+)?(?:struct|union|enum|class)\b", head):
                index = end  # an initializer or a type body: part of the statement
                continue
            if head:
                yield ("function", text.count("\n", 0, index) + 1, text[index:end])
            index = end
            start = index
            continue
        if char == "}":  # a namespace closes
            if anonymous:
                anonymous.pop()
            index += 1
            start = index
            continue
        if char == ";":
            statement = " ".join(text[start:index].split())
            first = start + len(text[start:index]) - len(text[start:index].lstrip())
            if statement:
                yield (text.count("\n", 0, first) + 1, statement, any(anonymous))
            index += 1
            start = index
            continue
        index += 1


def declaration(statement: str):
    """(name, type words, mutable, record) of a variable definition; None for anything else."""
    if re.match(r"(?:typedef|using|template|extern|static_assert|friend|return)\b", statement):
        return None
    if re.match(r"(?:static\s+)?enum\s*(?::\s*\w+\s*)?\{", statement):
        return None  # an unnamed enumeration: its enumerators are constants
    anonymous_struct = re.match(r"(?:static\s+)?(?:struct|union)\s*\{", statement) is not None
    if not anonymous_struct and re.match(r"(?:static\s+)?(?:struct|union|enum|class)\s+\w+\s*(?:\{|:|$)",
                                         statement):
        return None  # a type definition or declaration
    head = statement.split("=", 1)[0]
    if anonymous_struct:
        head = "struct Anonymous " + head[head.rfind("}") + 1:]
    head = re.sub(r"\[[^\]]*\]", "[]", head)
    if re.search(r"\w\s*\((?!\s*\*)", head):
        return None  # a function declaration
    pointer_to_function = re.search(r"\(\s*\*\s*(\w+)\s*\)", head)
    if pointer_to_function:
        name = pointer_to_function.group(1)
        return (name, ["FunctionPointer"], True, False)
    match = re.search(r"(\w+)\s*(?:\[\])*\s*$", head.strip())
    if not match:
        return None
    name = match.group(1)
    before = head[:match.start()]
    words = re.findall(r"\w+", before)
    words = [w for w in words if w not in ("static", "inline", "volatile", "struct", "union")]
    if "constexpr" in words:
        return (name, words, False, False)
    pointer = "*" in before
    if pointer:
        mutable = not re.search(r"\*\s*const\s*$", before.strip() + " ")
    else:
        mutable = "const" not in words
    types = [w for w in words if w != "const"]
    record = anonymous_struct or (not pointer and "[]" not in head and bool(types)
                                  and types[-1] not in SCALARS)
    return (name, types, mutable, record)


def interface(types: list, record: bool) -> bool:
    """A protocol interface the unit installs: its method table, not state."""
    return record and bool(types) and re.search(r"(?:PROTOCOL|Protocol)$", types[-1]) is not None


def findings(path: pathlib.Path, relative: str) -> list:
    """(relative path, name, line, what) for each private mutable variable outside a record
    and each public mutable variable (what: "public")."""
    text = blank(path.read_text(encoding="utf-8", errors="replace"))
    kept, found = [], []
    for item in top_level(text):
        if item[0] == "function":
            _, line, body = item
            for match in re.finditer(r"(?:(?<=[;{}])|^)\s*static\s+([^;(){}]*?)(?:=[^;]*)?;", body):
                parsed = declaration("static " + match.group(1))
                if parsed and parsed[2] and not set(parsed[1]) & EXEMPT_TYPES:
                    where = line + body.count("\n", 0, match.start(1))
                    found.append((relative, parsed[0], where, "function-local static"))
            continue
        line, statement, in_anonymous = item
        private = statement.startswith("static ") or in_anonymous
        parsed = declaration(statement)
        if not parsed:
            continue
        name, types, mutable, record = parsed
        if not mutable or set(types) & EXEMPT_TYPES or interface(types, record):
            continue
        if private:
            kept.append((relative, name, line, "record" if record else "loose"))
        else:
            found.append((relative, name, line, "public"))
    records = [k for k in kept if k[3] == "record"]
    for entry in kept:
        if entry[3] == "loose":
            found.append((entry[0], entry[1], entry[2], "private state outside the record"))
        elif len(records) > 1:
            found.append((entry[0], entry[1], entry[2], "a second record in one file"))
    return found


def read_allowlist(root: pathlib.Path, listing: str) -> dict:
    entries = {}
    path = root / listing
    if path.is_file():
        for number, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            text = raw.split("#", 1)[0].strip()
            if text:
                file, name = text.split()
                entries[(file, name)] = number
    return entries


def check(root: pathlib.Path) -> list:
    lists = {ALLOWLIST: read_allowlist(root, ALLOWLIST), PUBLIC_LIST: read_allowlist(root, PUBLIC_LIST)}
    problems, used = [], set()
    for folder in STATE_DIRS:
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*.cpp")):
            relative = path.relative_to(root).as_posix()
            for file, name, line, what in findings(path, relative):
                listing = PUBLIC_LIST if what == "public" else ALLOWLIST
                if (file, name) in lists[listing]:
                    used.add((listing, file, name))
                    continue
                if what == "public":
                    problems.append(f"{file}:{line}: {name}: public mutable global; keep it in the unit's "
                                    f"state record behind an accessor, or list it in {PUBLIC_LIST} "
                                    f"when other units read it by name")
                else:
                    problems.append(f"{file}:{line}: {name}: {what}; keep it in the unit's state record "
                                    f"and clear it in the unit's reset")
    for listing, allowed in lists.items():
        for (file, name), number in sorted(allowed.items()):
            if (listing, file, name) not in used:
                problems.append(f"{listing}:{number}: {file} {name} no longer needs its entry; remove it")
    return problems


def self_test() -> int:
    good = ("struct UnitState {\n  UINTN Count;\n  VOID *Buffer;\n};\n"
            "static UnitState Unit = {0, NULL};\n"
            "static const CHAR8 Name[] = \"a;b{\";\n"
            "static const CHAR8 *const Names[] = {Name};\n"
            "static constexpr UINT32 Limit = 4;\n"
            "namespace {\nenum : UINT8 {\n  kFirst = 1,\n  kLast = 2,\n};\n}  // namespace\n"
            "static EFI_GUID Group = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};\n"
            "static EFI_FORM_BROWSER2_PROTOCOL Browser = {Send, Call};\n"
            "const UINTN PublicLimit = 8;\n"
            "CHAR16 *const PublicName = NULL;\n"
            "EFI_GUID PublicGuid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};\n"
            "EFI_HII_CONFIG_ACCESS_PROTOCOL PublicAccess = {Extract, Route, Callback};\n"
            "extern UINTN Declared;\n"
            "static UINTN Twice(UINTN Value) {\n  static const UINT8 Table[2] = {1, 2};\n"
            "  return Value * Table[0];\n}\n")
    cases = [
        ("static UINTN Loose = 0;\n", ["Loose"]),
        ("namespace {\nUINT8 *Buffer = nullptr;\n}\n", ["Buffer"]),
        ("static const CHAR8 *Language = NULL;\n", ["Language"]),
        ("struct A {\n  UINTN X;\n};\nstatic A First;\nstatic A Second;\n", ["First", "Second"]),
        ("static VOID Fill(VOID) {\n  static UINT32 Cache[4];\n  Cache[0] = 1;\n}\n", ["Cache"]),
        ("static EFI_STATUS (*Hook)(VOID) = NULL;\n", ["Hook"]),
        ("static VOID Fill(VOID) {\n  static UINT32 A = 0;\n  static BOOLEAN B = FALSE;\n}\n", ["A", "B"]),
        ("UINTN PublicCount = 0;\nBOOLEAN PublicFlag;\n", ["PublicCount", "PublicFlag"]),
        ("CHAR16 *PublicText = NULL;\nUINT8 PublicTable[4];\n", ["PublicText", "PublicTable"]),
        ("struct B {\n  UINTN X;\n};\nB PublicRecord;\nstatic B Unit;\n", ["PublicRecord"]),
        ("namespace Outer {\nEFI_STATUS (*PublicHook)(VOID) = NULL;\n}\n", ["PublicHook"]),
    ]
    with tempfile.TemporaryDirectory() as name:
        root = pathlib.Path(name)
        (root / "boot").mkdir()
        (root / "tools").mkdir()
        unit = root / "boot" / "Unit.cpp"
        unit.write_text(good)
        if check(root):
            print("a unit with one record and constants was refused: %r" % check(root), file=sys.stderr)
            return 1
        for source, names in cases:
            unit.write_text(source)
            problems = check(root)
            if len(problems) != len(names) or not all(any(f": {n}:" in p for p in problems) for n in names):
                print("%r: expected %r refused, got %r" % (source, names, problems), file=sys.stderr)
                return 1
        unit.write_text("static UINTN Loose = 0;\n")
        (root / ALLOWLIST).write_text("boot/Unit.cpp Loose  # reason\n")
        if check(root):
            print("an allowlisted variable was refused", file=sys.stderr)
            return 1
        unit.write_text(good)
        problems = check(root)
        if len(problems) != 1 or "no longer needs" not in problems[0]:
            print("a stale allowlist entry was not refused: %r" % problems, file=sys.stderr)
            return 1
        (root / ALLOWLIST).write_text("")
        unit.write_text("UINTN PublicCount = 0;\n")
        (root / PUBLIC_LIST).write_text("boot/Unit.cpp PublicCount  # named global\n")
        if check(root):
            print("a listed public global was refused: %r" % check(root), file=sys.stderr)
            return 1
        unit.write_text("static UINTN PublicCount = 0;\n")
        (root / ALLOWLIST).write_text("boot/Unit.cpp PublicCount  # reason\n")
        problems = check(root)
        if len(problems) != 1 or PUBLIC_LIST not in problems[0] or "no longer needs" not in problems[0]:
            print("a public entry matched a private variable: %r" % problems, file=sys.stderr)
            return 1
        (root / ALLOWLIST).write_text("")
        unit.write_text(good)
        problems = check(root)
        if len(problems) != 1 or PUBLIC_LIST not in problems[0] or "no longer needs" not in problems[0]:
            print("a stale public entry was not refused: %r" % problems, file=sys.stderr)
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
