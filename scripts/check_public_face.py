#!/usr/bin/env python3
"""Lists the engine's internal headers that the program around the engine reaches.

The program (app/, bridge/, gui/, grid/, tools/) may include the engine only through its public
face, the headers directly in engine/api, and the foundation beneath it; engine/api/inside holds
the workbook object's own inside. This follows every include to any depth from the program's files
and from every header of the face, so a public header that includes an internal one is seen too.
Prints, for each internal header reached, one file and the chain of includes that reaches it.

--most N fails when more than N internal headers are reached (the count may only go down).
--most-named N fails when more than N public declarations of the workbook object name a type that
only internal headers define, so that a caller needs the inside to use them (the count may only go
down; the tests run it with 0).

It also keeps the workbook object's header lean, since most of the program reaches it: the class
declares no member function outside its public part (helpers live with the implementation), and
every type the header declares ahead (class X; or using X = ...) is one a public declaration names.
"""
import argparse
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), ".."))
PROGRAM = ("app", "bridge", "gui", "grid", "tools")
PUBLIC = ("engine/api/", "engine/foundation/")
INSIDE = "engine/api/inside/"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def includes(path, cache={}):
    if path not in cache:
        try:
            with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            text = ""
        cache[path] = [i for i in INCLUDE.findall(text) if os.path.isfile(os.path.join(ROOT, i))]
    return cache[path]


def internal(path):
    return path.startswith("engine/") and (not path.startswith(PUBLIC) or path.startswith(INSIDE))


def starts():
    """The program's files, then the headers of the engine's face."""
    for top in PROGRAM:
        for folder, _, files in os.walk(os.path.join(ROOT, top)):
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    yield os.path.relpath(os.path.join(folder, name), ROOT)
    face = os.path.join(ROOT, "engine", "api")
    for name in sorted(os.listdir(face)):
        if name.endswith(".h"):
            yield "engine/api/" + name


LEAN = (("engine/api/XlsFile.h", "TXlsFile"),)
ACCESS = re.compile(r"^\s*(public|private|protected)\s*:(?!:)")
AHEAD = re.compile(r"(?:(?<=[;{}])|\A)\s*((?:class|struct|enum\s+class|enum)\s+(\w+)\s*(?::[^;{}]*)?;"
                   r"|using\s+(\w+)\s*=[^;]*;)")


def code_only(text):
    """The text without comments, strings and character literals (their places kept blank)."""
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
    return pattern.sub(lambda m: " " * len(m.group(0)) if "\n" not in m.group(0) else "\n" * m.group(0).count("\n"),
                       text)


def members(code, name):
    """(access, statement, start, end) for each declaration directly inside the class's body, and
    where the body starts and ends."""
    found = re.search(r"\bclass\s+" + name + r"\b[^;{]*\{", code)
    if not found:
        return [], (0, 0)
    result, access = [], "private"
    depth, parens, start, i = 1, 0, found.end(), found.end()
    while i < len(code) and depth > 0:
        c = code[i]
        if c == "(":
            parens += 1
        elif c == ")":
            parens -= 1
        elif c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
            if depth == 1 and parens == 0 and "(" in code[start:i].split("{", 1)[0]:
                result.append((access, code[start : i + 1], start, i + 1))  # a body ends a function
                start = i + 1
        elif c == ";" and depth == 1 and parens == 0:
            result.append((access, code[start : i + 1], start, i + 1))
            start = i + 1
        if depth == 1 and parens == 0:
            label = ACCESS.match(code[start : i + 1])
            if label:
                access, start = label.group(1), start + label.end()
        i += 1
    return result, (found.end(), i)


def lean_faults(path, name):
    """What makes the header less than lean, and its count of declarations outside the public part."""
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        code = code_only(f.read())
    faults, hidden, public = [], 0, code
    declared, body = members(code, name)
    for access, statement, start, end in declared:
        text = " ".join(statement.split())
        if access == "public" or not text.strip(";"):
            continue
        hidden += 1
        public = public[:start] + " " * (end - start) + public[end:]
        head = text.split("{", 1)[0]
        if text.startswith("friend "):
            continue
        if "(" in head:
            faults.append(f"{path}: {name} declares a member function outside its public part: {head.strip()}")
        elif "{" in text and re.match(r"(class|struct|union|enum)\b", text):
            faults.append(f"{path}: {name} defines a type outside its public part: {head.strip()}")
    for ahead in AHEAD.finditer(code):
        if body[0] <= ahead.start(1) < body[1]:
            continue  # the class's own nested declarations are checked above
        declared = ahead.group(2) or ahead.group(3)
        rest = public[: ahead.start(1)] + public[ahead.end(1) :]
        if not re.search(r"\b" + declared + r"\b", rest):
            faults.append(f"{path}: declares {declared} ahead though no public declaration names it")
    return faults, hidden


def type_homes():
    """Each type the engine's headers define, with the headers that define it."""
    homes = {}
    pattern = re.compile(r"\b(?:class|struct|union|enum\s+class|enum)\s+(\w+)\s*(?:final\s*)?(?::[^;{]*)?\{"
                         r"|\busing\s+(\w+)\s*=")
    for folder, _, files in os.walk(os.path.join(ROOT, "engine")):
        for name in files:
            if not name.endswith(".h"):
                continue
            path = os.path.relpath(os.path.join(folder, name), ROOT)
            with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
                code = code_only(f.read())
            for found in pattern.finditer(code):
                homes.setdefault(found.group(1) or found.group(2), set()).add(path)
    return homes


def named_inside(path, name):
    """The public declarations of the class that name a type only internal headers define."""
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        code = code_only(f.read())
    homes = type_homes()
    found = []
    for access, statement, _, _ in members(code, name)[0]:
        if access != "public":
            continue
        head = " ".join(statement.split()).split("{", 1)[0]
        types = sorted(t for t in set(re.findall(r"\b[TIE][A-Z]\w*\b", head))
                       if t in homes and not any(not internal(home) for home in homes[t]))
        if types:
            found.append(f"{path}: {', '.join(types)}: {head.strip()}")
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--most", type=int, default=None)
    parser.add_argument("--most-named", type=int, default=None)
    parser.add_argument("--quiet", action="store_true")
    args = parser.parse_args()
    reached = {}  # internal header -> chain from a program file or a header of the face
    for start in starts():
        seen = {start: None}
        queue = [start]
        while queue:
            here = queue.pop()
            for inc in includes(here):
                if inc in seen:
                    continue
                seen[inc] = here
                if internal(inc) and inc not in reached:
                    chain, at = [], inc
                    while at is not None:
                        chain.append(at)
                        at = seen[at]
                    reached[inc] = " <- ".join(chain)
                queue.append(inc)
    if not args.quiet:
        for header in sorted(reached):
            print(reached[header])
    print(f"internal engine headers reached from the program or the face: {len(reached)}")
    failed = 0
    if args.most is not None and len(reached) > args.most:
        print(f"more than {args.most}: include engine/api instead", file=sys.stderr)
        failed = 1
    for path, name in LEAN:
        named = named_inside(path, name)
        if not args.quiet:
            for line in named:
                print(line)
        print(f"public declarations of {name} naming a type only internal headers define: {len(named)}")
        if args.most_named is not None and len(named) > args.most_named:
            print(f"more than {args.most_named}: a public declaration names a type only internal headers define",
                  file=sys.stderr)
            failed = 1
        faults, hidden = lean_faults(path, name)
        print(f"declarations outside the public part of {name}: {hidden}")
        for fault in faults:
            print(fault, file=sys.stderr)
        if faults:
            print(f"{path}: keep helpers and the types only they name with {name}::TImpl"
                  " (engine/api/inside) or in the file that uses them", file=sys.stderr)
            failed = 1
    return failed


if __name__ == "__main__":
    sys.exit(main())
