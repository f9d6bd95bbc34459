# Run by tests/engine/xlsx/XlsxGeometryXlsTest.cpp.
# Each DrawingML shape's name and geometry (prstGeom or custGeom, canonical XML, empty lists and a path's default
# fill left out), sorted: of
# an xlsx file's drawing parts, or of the packages an xls file's shapes keep (read with olefile).
import os as _os
_here = _os.path.abspath(_os.path.join(_os.path.dirname(_os.path.abspath(__file__)), '..', '..', '..', '..'))
import sys, io, zipfile, runpy, contextlib, olefile
from lxml import etree
path = sys.argv[1]
if olefile.isOleFile(path):
    m = runpy.run_path(_here + '/tests/engine/drawing/office_art_read_back.py')
    with contextlib.redirect_stdout(io.StringIO()):
        parts, order = m['payloads'](path)
    documents = []
    for key in order:
        for package in m['tertiary_packages'](bytes(parts[key])):
            documents.append(zipfile.ZipFile(io.BytesIO(package)).read('drs/shapexml.xml'))
else:
    z = zipfile.ZipFile(path)
    documents = [z.read(n) for n in z.namelist() if n.startswith('xl/drawings/drawing') and n.endswith('.xml')]
A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
lines = []
for document in documents:
    for sp in etree.fromstring(document).iter('{*}sp', '{*}cxnSp'):
        geometry = [g for g in sp.iterfind('{*}spPr/*') if g.tag in (A + 'prstGeom', A + 'custGeom')]
        if not geometry:
            continue
        for e in list(geometry[0].iter()):
            if e.tag.endswith('Lst') and len(e) == 0:
                e.getparent().remove(e)
            if e.tag == A + 'path' and e.get('fill') == 'norm':
                del e.attrib['fill']
        text = etree.tostring(geometry[0], method='c14n', exclusive=True).decode()
        lines.append(sp.find('.//{*}cNvPr').get('name') + ' ' + text)
print('\n'.join(sorted(lines)))
