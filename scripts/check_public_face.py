#!/usr/bin/env python3
"""Lists the engine's internal headers that the program around the engine reaches.

The program (app/, bridge/, gui/, grid/, tools/) may include the engine only through its public
face, the headers directly in engine/api, and the foundation beneath it; engine/api/inside holds
the workbook object's own inside. This follows every include to any depth from the program's files
and from every header of the face, so a public header that includes an internal one is seen too.
Prints, for each internal header reached, one file and the chain of includes that reaches it.

--most N fails when more than N internal headers are reached (the count may only go down).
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--most", type=int, default=None)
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
    if args.most is not None and len(reached) > args.most:
        print(f"more than {args.most}: include engine/api instead", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
