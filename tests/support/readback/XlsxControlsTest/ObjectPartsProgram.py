# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# Every OLE object and control of the first sheet with the parts it links (through the sheet's
# relationships, then theirs) and the VML shape of its shape id with that shape's pictures: each part
# must exist and have a content type; its bytes are shown by a short hash (control-properties parts,
# which are written anew, by their type only).
import sys, zipfile, posixpath, hashlib, openpyxl
from lxml import etree
f = sys.argv[1]
print('cell', openpyxl.load_workbook(f).worksheets[0]['A1'].value)
z = zipfile.ZipFile(f)

import os as _os
sys.path.insert(0, _os.path.dirname(_os.path.dirname(_os.path.abspath(__file__))))
from package_parts import use, ctype, rels, resolve, linked
use(z)
def show(part, rid):
    t, kind = resolve(part, rid)
    out = [kind if kind == 'ctrlProp' else kind + ':' + hashlib.md5(z.read(t)).hexdigest()[:8]]
    for sub in sorted(rels(t)):
        out += show(t, sub)
    return out
RID = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id'
S = 'xl/worksheets/sheet1.xml'
shapes = {}
for vid in rels(S):
    t, kind = resolve(S, vid)
    if kind != 'vmlDrawing': continue
    for shape in etree.fromstring(z.read(t)).iter('{urn:schemas-microsoft-com:vml}shape'):
        spid = shape.get('{urn:schemas-microsoft-com:office:office}spid') or shape.get('id')
        shapes[spid.replace('_x0000_s', '')] = ['shape'] + [
            show(t, i.get('{urn:schemas-microsoft-com:office:office}relid'))[0]
            for i in shape.iter('{urn:schemas-microsoft-com:vml}imagedata')]
lines = []
for e in etree.fromstring(z.read(S)).iter('{*}oleObject', '{*}control'):
    linked = show(S, e.get(RID)) if e.get(RID) else []
    for pr in e:
        if pr.get(RID): linked += show(S, pr.get(RID))
    lines.append(' '.join([etree.QName(e).localname, e.get('progId') or e.get('name') or '', str(len(e))] + linked +
                          shapes.get(e.get('shapeId'), ['no shape'])))
print('\n'.join(sorted(set(lines))))
