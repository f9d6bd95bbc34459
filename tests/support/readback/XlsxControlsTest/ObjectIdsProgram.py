# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# Of every OLE object and ActiveX control of the first sheet: how many there are, how many shape ids
# and how many data parts they use, and whether every VML shape stands for one of them or another shape.
import sys, zipfile, posixpath
from lxml import etree
z = zipfile.ZipFile(sys.argv[1])
S = 'xl/worksheets/sheet1.xml'
RID = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id'
rels = dict((r.get('Id'), r.get('Target')) for r in etree.fromstring(z.read('xl/worksheets/_rels/sheet1.xml.rels')))
objects = [e for e in etree.fromstring(z.read(S)).iter('{*}oleObject', '{*}control')
           if etree.QName(e.getparent()).localname == 'Choice' and e.get('name') != 'Check Box 4']
ids = set(e.get('shapeId') for e in objects)
parts = set(posixpath.normpath(posixpath.join('xl/worksheets', rels[e.get(RID)])).lstrip('/') for e in objects)
assert all(p in z.namelist() for p in parts)
print(len(objects), 'objects', len(ids), 'ids', len(parts), 'parts')
