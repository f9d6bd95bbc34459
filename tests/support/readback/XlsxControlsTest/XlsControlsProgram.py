# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# The ActiveX controls of every sheet of an xlsx package (second argument) made from an xls file (first
# argument): per control its name, its part's class id and persistence, whether its binary part is the
# control's data in the xls file's controls stream, the content types of both parts, its preview, its
# anchor and its VML shape; then the media parts and how many of them differ.
import sys, zipfile, posixpath, hashlib, olefile, openpyxl
from lxml import etree
src, f = sys.argv[1], sys.argv[2]
openpyxl.load_workbook(f)
ctls = olefile.OleFileIO(src).openstream('Ctls').read()
z = zipfile.ZipFile(f)

import os as _os
sys.path.insert(0, _os.path.dirname(_os.path.dirname(_os.path.abspath(__file__))))
from package_parts import use, ctype, rels, resolve, linked
use(z)
RID = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id'
AX = '{http://schemas.microsoft.com/office/2006/activeX}'
O = '{urn:schemas-microsoft-com:office:office}'
for S in sorted(n for n in names if n.startswith('xl/worksheets/sheet')):
    shapes = {}
    for vid in rels(S):
        t, kind = resolve(S, vid)
        if kind != 'vmlDrawing': continue
        for shape in etree.fromstring(z.read(t)).iter('{urn:schemas-microsoft-com:vml}shape'):
            pics = [resolve(t, i.get(O + 'relid'))[0] for i in shape.iter('{urn:schemas-microsoft-com:vml}imagedata')]
            shapes[shape.get('id').replace('_x0000_s', '')] = pics
    for e in etree.fromstring(z.read(S)).iter('{*}control'):
        if etree.QName(e.getparent()).localname != 'Choice': continue
        t, kind = resolve(S, e.get(RID))
        ocx = etree.fromstring(z.read(t))
        b, bkind = resolve(t, ocx.get(RID))
        data = z.read(b)
        pr = e.find('{*}controlPr')
        it, ikind = resolve(S, pr.get(RID))
        vml = shapes.get(e.get('shapeId'))
        print(S[14:], e.get('name'), kind, ctype(t), ocx.get(AX + 'classid'), ocx.get(AX + 'persistence'), bkind,
              ctype(b), 'data' if ctls.find(data) >= 0 else 'other data', ikind, ctype(it),
              'anchor' if pr.find('{*}anchor/{*}from') is not None else 'no anchor',
              'no shape' if vml is None else 'shape same picture' if vml == [it] else 'shape other picture')
media = [z.read(n) for n in names if n.startswith('xl/media/')]
print('media', len(media), 'different', len(set(hashlib.md5(m).hexdigest() for m in media)))
