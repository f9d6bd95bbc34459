# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
import sys, zipfile, posixpath
from lxml import etree
z = zipfile.ZipFile(sys.argv[1])

import os as _os
sys.path.insert(0, _os.path.dirname(_os.path.dirname(_os.path.abspath(__file__))))
from package_parts import use, ctype, rels, resolve, linked
use(z)

S = 'xl/worksheets/sheet1.xml'
drawing = next(t for t, kind in (resolve(S, i) for i in rels(S)) if kind == 'drawing')
shapes = {}
for a in etree.fromstring(z.read(drawing)):
    pr = a.find('{*}sp/{*}nvSpPr/{*}cNvPr')
    cells = ['%s,%s' % (c.find('{*}col').text, c.find('{*}row').text) for c in a.iter('{*}from', '{*}to')]
    shapes[pr.get('id')] = ''.join(t.text for t in a.iter('{*}t')) + ' ' + ' '.join(cells)
for c in etree.fromstring(z.read(S)).iter('{*}control'):
    cells = ['%s,%s' % (p.find('{*}col').text, p.find('{*}row').text) for p in c.iter('{*}from', '{*}to')]
    print(c.get('name'), shapes.get(c.get('shapeId'), 'no shape'), '|', ' '.join(cells))
