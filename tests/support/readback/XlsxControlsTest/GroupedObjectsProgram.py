# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# The drawing of the first sheet of an xlsx package made from an xls file: per anchored object the kinds of
# what it holds, groups entered ("hidden object" for a hidden shape of the 2010 drawing extensions that names a
# shape of the legacy drawing, with an empty fallback); then per OLE object its program id, the cells of its
# properties' anchor and of its VML shape's anchor (first column and row, last column and row), and whether
# its properties' anchor lies within a pixel of the hidden shape its groups place (columns as wide as the sheet
# part says, at seven pixels a character; rows of the default height).
import sys, zipfile, posixpath
from lxml import etree
z = zipfile.ZipFile(sys.argv[1])

import os as _os
sys.path.insert(0, _os.path.dirname(_os.path.dirname(_os.path.abspath(__file__))))
from package_parts import use, ctype, rels, resolve, linked
use(z)
S = 'xl/worksheets/sheet1.xml'
sheet = etree.fromstring(z.read(S))
parts = dict((kind, linked(S, kind)[0]) for kind in ('vmlDrawing', 'drawing'))
X = '{urn:schemas-microsoft-com:office:excel}'
vml = {}
for shape in etree.fromstring(z.read(parts['vmlDrawing'])).iter('{urn:schemas-microsoft-com:vml}shape'):
    a = [int(n) for n in shape.find(X + 'ClientData/' + X + 'Anchor').text.split(',')]
    vml[shape.get('id')] = [a[0], a[2], a[4], a[6]]
A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
placed = {}
def kinds(e, box):
    out = []
    for c in e:
        q = etree.QName(c).localname
        if q == 'grpSp':
            f = c.find('{*}grpSpPr/' + A + 'xfrm')
            x, y, cx, cy, x0, y0, cx0, cy0 = (int(f.find(A + t).get(k)) for t, k in (
                ('off', 'x'), ('off', 'y'), ('ext', 'cx'), ('ext', 'cy'),
                ('chOff', 'x'), ('chOff', 'y'), ('chExt', 'cx'), ('chExt', 'cy')))
            off, end = box(x, y), box(x + cx, y + cy)
            sx, sy = (end[0] - off[0]) / cx0, (end[1] - off[1]) / cy0
            inner = lambda x, y, off=off, x0=x0, y0=y0, sx=sx, sy=sy: (off[0] + (x - x0) * sx, off[1] + (y - y0) * sy)
            out.append('group(' + ' '.join(kinds(c, inner)) + ')')
        elif q == 'AlternateContent':
            sp = c.find('{*}Choice/{*}sp')
            pr = sp.find('{*}nvSpPr/{*}cNvPr')
            spid = pr.find('.//{http://schemas.microsoft.com/office/drawing/2010/main}compatExt').get('spid')
            f = sp.find('{*}spPr/' + A + 'xfrm')
            x, y = int(f.find(A + 'off').get('x')), int(f.find(A + 'off').get('y'))
            placed[spid] = box(x, y) + box(x + int(f.find(A + 'ext').get('cx')), y + int(f.find(A + 'ext').get('cy')))
            out.append('hidden object' if pr.get('hidden') == '1' and spid in vml and len(c.find('{*}Fallback')) == 0
                       else 'object')
        elif q in ('sp', 'pic', 'cxnSp'):
            out.append(q)
    return out
for anchor in etree.fromstring(z.read(parts['drawing'])):
    print(' '.join(kinds(anchor, lambda x, y: (x, y))))
width = float(sheet.find('{*}cols/{*}col').get('width'))
column = int(((256 * width + int(128 / 7)) / 256) * 7) * 9525
row = float(sheet.find('{*}sheetFormatPr').get('defaultRowHeight')) * 12700
D = '{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}'
for o in sheet.iter('{*}oleObject'):
    if etree.QName(o.getparent()).localname != 'Choice': continue
    a = o.find('{*}objectPr/{*}anchor')
    n = dict((p + k, int(a.find('{*}' + p + '/' + D + k).text)) for p in ('from', 'to')
             for k in ('col', 'colOff', 'row', 'rowOff'))
    cells = [n['fromcol'], n['fromrow'], n['tocol'], n['torow']]
    rect = tuple(n[p + 'col'] * column + n[p + 'colOff'] if i % 2 == 0 else n[p + 'row'] * row + n[p + 'rowOff']
                 for i, p in enumerate(('from', 'from', 'to', 'to')))
    group = placed.get('_x0000_s' + o.get('shapeId'))
    near = group is not None and all(abs(p - q) < 9525 for p, q in zip(rect, group))
    print(o.get('progId'), cells, vml['_x0000_s' + o.get('shapeId')], 'where its groups place it' if near else
          'apart %s %s' % (rect, group))
