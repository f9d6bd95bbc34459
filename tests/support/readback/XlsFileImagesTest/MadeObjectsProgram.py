# Run by tests/engine/drawing/XlsFileImagesTest.cpp.
# The package of a workbook with one ActiveX control and one OLE object: per object its element, its part's
# relationship, content type and (for the control) class id and binary part, its linked cell, its preview's
# content type, its anchor and whether its VML shape shows the same preview; then the media parts and how
# many differ.
import sys, zipfile, posixpath, hashlib, openpyxl
from lxml import etree
openpyxl.load_workbook(sys.argv[1])
z = zipfile.ZipFile(sys.argv[1])

import os as _os
sys.path.insert(0, _os.path.dirname(_os.path.dirname(_os.path.abspath(__file__))))
from package_parts import use, ctype, rels, resolve, linked
use(z)
RID = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id'
AX = '{http://schemas.microsoft.com/office/2006/activeX}'
S = 'xl/worksheets/sheet1.xml'
shapes = {}
for vid in rels(S):
    t, kind = resolve(S, vid)
    if kind == 'vmlDrawing':
        for shape in etree.fromstring(z.read(t)).iter('{urn:schemas-microsoft-com:vml}shape'):
            shapes[shape.get('id').replace('_x0000_s', '')] = [resolve(t, i.get('{urn:schemas-microsoft-com:office:office}relid'))[0]
                for i in shape.iter('{urn:schemas-microsoft-com:vml}imagedata')]
for e in etree.fromstring(z.read(S)).iter('{*}control', '{*}oleObject'):
    if etree.QName(e.getparent()).localname != 'Choice': continue
    t, kind = resolve(S, e.get(RID))
    out = [etree.QName(e).localname, e.get('name') or e.get('progId'), kind, ctype(t)]
    if kind == 'control':
        ocx = etree.fromstring(z.read(t))
        b, bkind = resolve(t, ocx.get(RID))
        out += [ocx.get(AX + 'classid'), bkind, ctype(b), str(len(z.read(b)))]
    else:
        out.append(z.read(t).decode())
    pr = e.find('{*}controlPr') if kind == 'control' else e.find('{*}objectPr')
    it, ikind = resolve(S, pr.get(RID))
    out += [pr.get('linkedCell') or 'unlinked', ctype(it), 'anchor' if pr.find('{*}anchor/{*}from') is not None else 'no anchor',
            'shape same picture' if shapes.get(e.get('shapeId')) == [it] else 'no shape']
    print(' '.join(out))
media = [z.read(n) for n in names if n.startswith('xl/media/')]
print('media', len(media), 'different', len(set(hashlib.md5(m).hexdigest() for m in media)))
