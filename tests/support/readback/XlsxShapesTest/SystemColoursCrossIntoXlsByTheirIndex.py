# Run by tests/engine/xlsx/XlsxShapesTest.cpp.
import os as _os
_here = _os.path.abspath(_os.path.join(_os.path.dirname(_os.path.abspath(__file__)), '..', '..', '..', '..'))
import runpy, sys, contextlib, io
m = runpy.run_path(_here + '/tests/engine/drawing/office_art_read_back.py')
with contextlib.redirect_stdout(io.StringIO()):
    parts, order = m['payloads'](sys.argv[1])
lines = []
[m['shape_opts'](m['escher_tree'](bytes(parts[k])), k, lines) for k in order]
for line in lines:
    props = {e[0]: e[3] for e in eval(line[line.index('['):])}
    if 0x181 in props: print(hex(props[0x181]), hex(props.get(0x1C0, -1)))
