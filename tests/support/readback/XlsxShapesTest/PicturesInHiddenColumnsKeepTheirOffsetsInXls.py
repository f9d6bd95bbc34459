# Run by tests/engine/xlsx/XlsxShapesTest.cpp.
import os as _os
_here = _os.path.abspath(_os.path.join(_os.path.dirname(_os.path.abspath(__file__)), '..', '..', '..', '..'))
import runpy, sys, contextlib, io
m = runpy.run_path(_here + '/tests/engine/drawing/office_art_read_back.py')
with contextlib.redirect_stdout(io.StringIO()):
    parts, order = m['payloads'](sys.argv[1])
[m['walk_pictures'](m['escher_tree'](bytes(parts[k])), k) for k in order]
