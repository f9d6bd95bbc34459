# Run by tests/engine/xlsx/XlsxGeometryXlsTest.cpp.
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
    name = props.get(0x380, b'').decode('utf-16-le').rstrip(chr(0))
    print(name, *[hex(props[k]) if k in props else '-' for k in (0x144, 0x17F, 0x1FF)])
