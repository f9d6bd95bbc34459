#!/usr/bin/env bash
# Fails when two .cpp files of one folder define the same file-local name (in an anonymous
# namespace, static, or a macro defined differently), or two headers the same constant: a unity
# build (SORVELIN_UNITY) compiles the files of a folder together, where such names clash or,
# worse, a call finds the other file's helper.
set -euo pipefail
cd "$(dirname "$0")/.."
# Test files are checked too, leaving out those tests/unity-alone.txt lists: a unity build compiles
# them on their own.
git ls-files -- {platform,engine,grid,bridge,app,gui,tests}/'*.cpp' {platform,engine,grid,bridge,app,gui}/'*.h' |
    grep -vxFf <(grep -v '^#' tests/unity-alone.txt) |
    ctags --output-format=json --fields=+fsZK --kinds-C++=cdefgsuv --sort=no -L - -o - |
    /usr/bin/python3 -c '
import collections, json, re, sys
defined = collections.defaultdict(dict)  # (folder, scope, name) -> {file: text}
headers = collections.defaultdict(set)  # (scope, name) -> headers defining it
tags = [json.loads(line) for line in sys.stdin]
macros = {(t["path"], t["name"]) for t in tags if t.get("kind") == "macro"}
for tag in tags:
    if tag.get("_type") != "tag" or tag.get("scopeKind", "namespace") != "namespace":
        continue
    # What a macro of the file defines (FN(Sum) { ... }) is seen under the macro name.
    if tag["kind"] != "macro" and (tag["path"], tag["name"]) in macros:
        continue
    # A test is seen as a function named after the test macro.
    if tag["name"] in ("TEST", "TEST_F", "TEST_P", "TYPED_TEST"):
        continue
    scope = tag.get("scope", "")
    path = tag["path"]
    if path.endswith(".h"):
        # A namespace constant of a header may be defined only once in a unit.
        if tag["kind"] == "variable" and not tag.get("file"):
            headers[(scope, tag["name"])].add(path)
        continue
    macro = tag["kind"] == "macro"
    if not (macro or "__anon" in scope or tag.get("file")):
        continue
    key = (path.rsplit("/", 1)[0], re.sub(r"(::)?__anon\w+", "", scope), tag["name"])
    defined[key][path] = tag.get("pattern", "") if macro else path
status = 0
for (folder, scope, name), files in sorted(defined.items()):
    # A macro defined alike in several files is harmless.
    if len(files) > 1 and len(set(files.values())) > 1:
        qualified = scope + "::" + name if scope else name
        print(folder + ": file-local " + qualified + " is defined in " + ", ".join(sorted(files)))
        status = 1
for (scope, name), files in sorted(headers.items()):
    if len(files) > 1 and "__anon" not in scope:
        print(scope + "::" + name + " is defined in " + ", ".join(sorted(files)))
        status = 1
sys.exit(status)
'
