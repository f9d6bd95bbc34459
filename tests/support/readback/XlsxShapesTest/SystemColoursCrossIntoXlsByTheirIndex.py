# Run by tests/engine/xlsx/XlsxShapesTest.cpp.
import os as _os
_here = _os.path.abspath(_os.path.join(_os.path.dirname(_os.path.abspath(__file__)), '..', '..', '..', '..'))
import runpy, sys
m = runpy.run_path(_here + '/tests/engine/drawing/office_art_read_back.py')
for props in m['shape_properties'](sys.argv[1]):
    if 0x181 in props: print(hex(props[0x181]), hex(props.get(0x1C0, -1)))
