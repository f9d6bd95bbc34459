# Run by tests/engine/drawing/ObjectsForXlsTest.cpp.
import os as _os
_here = _os.path.abspath(_os.path.join(_os.path.dirname(_os.path.abspath(__file__)), '..', '..', '..', '..'))
import runpy, struct, sys, contextlib, io
m = runpy.run_path(_here + '/tests/engine/drawing/office_art_read_back.py')
with contextlib.redirect_stdout(io.StringIO()):
    parts, order = m['payloads'](sys.argv[1])
def walk(tree):
    for rtype, _, content in tree:
        if rtype == 0xF010: print(struct.unpack_from('<9H', content))
        elif rtype in (0xF002, 0xF003, 0xF004): walk(content)
[walk(m['escher_tree'](bytes(parts[k]))) for k in order[1:2]]
