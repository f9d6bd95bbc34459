# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# The drawing of the first sheet of an xlsx package: per anchored object the kinds of what it holds, groups
# entered; a hidden shape of the 2010 drawing extensions (with an empty fallback) shows as the object type of
# the VML shape it names (or "lost"). Then per form control (inside its alternate content) the type of its
# properties part, its VML shape's type and anchor cells (first column and row, last column and row), and
# whether the anchor of its properties has the same cells. openpyxl opens the package.
import sys, zipfile, posixpath, openpyxl
from lxml import etree
openpyxl.load_workbook(sys.argv[1])
z = zipfile.ZipFile(sys.argv[1])

import os as _os
sys.path.insert(0, _os.path.dirname(_os.path.dirname(_os.path.abspath(__file__))))
from package_parts import use, ctype, rels, resolve, linked
use(z)
S = 'xl/worksheets/sheet1.xml'
parts = dict((kind, linked(S, kind)[0]) for kind in ('vmlDrawing', 'drawing'))
X = '{urn:schemas-microsoft-com:office:excel}'
vml = {}
for shape in etree.fromstring(z.read(parts['vmlDrawing'])).iter('{urn:schemas-microsoft-com:vml}shape'):
    data = shape.find(X + 'ClientData')
    a = [int(n) for n in data.find(X + 'Anchor').text.split(',')]
    vml[shape.get('id')] = (data.get('ObjectType'), [a[0], a[2], a[4], a[6]])
def kinds(e):
    out = []
    for c in e:
        q = etree.QName(c).localname
        if q == 'grpSp':
            out.append('group(' + ' '.join(kinds(c)) + ')')
        elif q == 'AlternateContent':
            pr = c.find('{*}Choice/{*}sp/{*}nvSpPr/{*}cNvPr')
            spid = pr.find('.//{http://schemas.microsoft.com/office/drawing/2010/main}compatExt').get('spid')
            hidden = pr.get('hidden') == '1' and len(c.find('{*}Fallback')) == 0
            out.append(('hidden ' if hidden else '') + (vml[spid][0] if spid in vml else 'lost'))
        elif q in ('sp', 'pic', 'cxnSp'):
            out.append(q)
    return out
for anchor in etree.fromstring(z.read(parts['drawing'])):
    print(' '.join(kinds(anchor)))
RID = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id'
D = '{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}'
for c in etree.fromstring(z.read(S)).iter('{*}control'):
    if etree.QName(c.getparent()).localname != 'Choice': continue
    t, kind = resolve(S, c.get(RID))
    a = c.find('{*}controlPr/{*}anchor')
    cells = [int(a.find('{*}' + p + '/' + D + k).text) for p in ('from', 'to') for k in ('col', 'row')]
    kind, where = vml['_x0000_s' + c.get('shapeId')]
    print(etree.fromstring(z.read(t)).get('objectType'), kind, where, 'same cells' if where == cells else cells)
