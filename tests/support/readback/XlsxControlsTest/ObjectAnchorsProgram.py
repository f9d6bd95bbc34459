# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# Where the OLE objects and ActiveX controls of the first sheet sit, as an outside reader finds them: the
# cells of the properties' anchor ("from" and "to", columns first) and of the VML shape's anchor.
import sys, zipfile, posixpath
from lxml import etree
z = zipfile.ZipFile(sys.argv[1])
S = 'xl/worksheets/sheet1.xml'
rels = etree.fromstring(z.read('xl/worksheets/_rels/sheet1.xml.rels'))
X = '{urn:schemas-microsoft-com:office:excel}'
vml = {}
for r in rels:
    if r.get('Type').endswith('/vmlDrawing'):
        t = posixpath.normpath(posixpath.join('xl/worksheets', r.get('Target')))
        for shape in etree.fromstring(z.read(t)).iter('{urn:schemas-microsoft-com:vml}shape'):
            a = [int(n) for n in shape.find('.//' + X + 'Anchor').text.split(',')]
            spid = shape.get('{urn:schemas-microsoft-com:office:office}spid') or shape.get('id')
            vml[spid.replace('_x0000_s', '')] = 'vml %d,%d %d,%d' % (a[0], a[2], a[4], a[6])
for e in etree.fromstring(z.read(S)).iter('{*}oleObject', '{*}control'):
    if etree.QName(e.getparent()).localname != 'Choice' or e.get('name') == 'Check Box 4': continue
    pr = [c for c in e.iter('{*}from', '{*}to')]
    cells = ['%s,%s' % (c.find('{*}col').text, c.find('{*}row').text) for c in pr]
    print(e.get('progId') or e.get('name'), ' '.join(cells), vml.get(e.get('shapeId'), 'no shape'))
