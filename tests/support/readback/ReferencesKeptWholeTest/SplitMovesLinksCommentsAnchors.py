# Each sheet of the xlsx argv[1] with its links, comments and the anchors of its drawing.
import sys, zipfile, posixpath, openpyxl
from lxml import etree
z = zipfile.ZipFile(sys.argv[1])
wb = openpyxl.load_workbook(sys.argv[1])
R = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
X = '{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}'
M = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
def rels(part):
    p = posixpath.join(posixpath.dirname(part), '_rels', posixpath.basename(part) + '.rels')
    if p not in z.namelist(): return {}
    found = {}
    for r in etree.fromstring(z.read(p)):
        t = r.get('Target')
        t = t[1:] if t.startswith('/') else posixpath.normpath(posixpath.join(posixpath.dirname(part), t))
        found[r.get('Id')] = (r.get('Type').rsplit('/', 1)[-1], t)
    return found
def cell(e):
    return openpyxl.utils.get_column_letter(int(e.find(X + 'col').text) + 1) + str(int(e.find(X + 'row').text) + 1)
book = etree.fromstring(z.read('xl/workbook.xml'))
parts = rels('xl/workbook.xml')
for s in book.iter(M + 'sheet'):
    ws = wb[s.get('name')]
    part = parts[s.get(R + 'id')][1]
    links = sorted(h.get('ref') for h in etree.fromstring(z.read(part)).iter(M + 'hyperlink'))
    notes = sorted(c.coordinate for row in ws.iter_rows() for c in row if c.comment)
    anchors = []
    for kind, target in rels(part).values():
        if kind != 'drawing': continue
        for a in etree.fromstring(z.read(target)):
            if a.find(X + 'from') is not None and a.find(X + 'to') is not None:
                anchors.append(cell(a.find(X + 'from')) + ':' + cell(a.find(X + 'to')))
    print(s.get('name'), links, notes, sorted(anchors))
