# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# The groups below the top group of each drawing of an xls file (olefile), each as the count of its members
# placed by child anchors, one a line.
import os as _os
_here = _os.path.abspath(_os.path.join(_os.path.dirname(_os.path.abspath(__file__)), '..', '..', '..', '..'))
import runpy, sys, contextlib, io
m = runpy.run_path(_here + '/tests/engine/drawing/office_art_read_back.py')
with contextlib.redirect_stdout(io.StringIO()):
    parts, order = m['payloads'](sys.argv[1])
def walk(tree, depth):
    for rtype, _, content in tree:
        if rtype == 0xF003 and depth > 0:
            print(sum(1 for r, _, c in content if r == 0xF004 and any(x == 0xF00F for x, _, _ in c)))
        if rtype in (0xF002, 0xF003): walk(content, depth + (rtype == 0xF003))
[walk(m['escher_tree'](bytes(parts[k])), 0) for k in order[1:]]
