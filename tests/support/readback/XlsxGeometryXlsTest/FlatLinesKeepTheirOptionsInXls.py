# Run by tests/engine/xlsx/XlsxGeometryXlsTest.cpp.
import os as _os
_here = _os.path.abspath(_os.path.join(_os.path.dirname(_os.path.abspath(__file__)), '..', '..', '..', '..'))
import runpy, sys
m = runpy.run_path(_here + '/tests/engine/drawing/office_art_read_back.py')
for props in m['shape_properties'](sys.argv[1]):
    name = props.get(0x380, b'').decode('utf-16-le').rstrip(chr(0))
    print(name, *[hex(props[k]) if k in props else '-' for k in (0x144, 0x17F, 0x1FF)])
