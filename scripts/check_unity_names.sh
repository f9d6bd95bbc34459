#!/usr/bin/env bash
# Fails when two .cpp files of one folder define the same file-local name (in an anonymous
# namespace, static, or a macro defined differently), or two headers the same constant: a unity
# build (SORVELIN_UNITY) compiles the files of a folder together, where such names clash or,
# worse, a call finds the other file's helper.
set -euo pipefail
cd "$(dirname "$0")/.."
# Test files are checked too, leaving out those tests/unity-alone.txt lists: a unity build compiles
# them on their own.
git ls-files -- {platform,engine,grid,bridge,app,gui,tests}/'*.cpp' {platform,engine,grid,bridge,app,gui,tests}/'*.h' |
    grep -vxFf <(grep -v '^#' tests/unity-alone.txt) |
    ctags --output-format=json --fields=+fsZK --kinds-C++=cdefgsuv --sort=no -L - -o - |
    /usr/bin/python3 -c '
import collections, json, re, sys
defined = collections.defaultdict(dict)  # (folder, scope, name) -> {file: text}
headers = collections.defaultdict(set)  # (scope, name) -> headers defining it
test_headers = collections.defaultdict(set)  # name -> test headers defining it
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
    if path.startswith("tests/") and path.endswith(".h"):
        # A class too: a file of the batch may bring it in with a using-declaration.
        if tag["kind"] in ("function", "variable", "class", "struct"):
            test_headers[tag["name"]].add(path)
        continue
    if path.endswith(".h"):
        # A namespace constant of a header may be defined only once in a unit.
        if tag["kind"] == "variable" and not tag.get("file"):
            headers[(scope, tag["name"])].add(path)
        continue
    macro = tag["kind"] == "macro"
    # A test file shares nothing with the others but through headers: whatever it defines is its own.
    own = path.startswith("tests/") and tag["kind"] in ("function", "variable")
    if not (macro or own or "__anon" in scope or tag.get("file")):
        continue
    # Test files bring the engine namespaces in with using-directives: there a name clashes whatever
    # namespace holds it.
    scope = "" if path.startswith("tests/") else re.sub(r"(::)?__anon\w+", "", scope)
    key = (path.rsplit("/", 1)[0], scope, tag["name"])
    defined[key][path] = tag.get("pattern", "") if macro else path
status = 0
for (folder, scope, name), files in sorted(defined.items()):
    # A macro defined alike in several files is harmless.
    if len(files) > 1 and len(set(files.values())) > 1:
        qualified = scope + "::" + name if scope else name
        print(folder + ": file-local " + qualified + " is defined in " + ", ".join(sorted(files)))
        status = 1
# The test headers the files of each test folder include.
included = collections.defaultdict(set)
for path in {t["path"] for t in tags if t.get("path", "").startswith("tests/") and t["path"].endswith(".cpp")}:
    for line in open(path, encoding="utf-8", errors="replace"):
        m = re.match(r"#include \"(tests/[^\"]+)\"", line)
        if m:
            included[path.rsplit("/", 1)[0]].add(m.group(1))
for (folder, scope, name), files in sorted(defined.items()):
    # A test file defining what a test header defines clashes with the files of its batch that include it.
    if folder.startswith("tests/") and test_headers[name] & included[folder]:
        for path in sorted(files):
            print(path + ": file-local " + name + " is defined in " + ", ".join(sorted(test_headers[name] & included[folder])) + " too")
            status = 1
for (scope, name), files in sorted(headers.items()):
    if len(files) > 1 and "__anon" not in scope:
        print(scope + "::" + name + " is defined in " + ", ".join(sorted(files)))
        status = 1
sys.exit(status)
'
