# Run by tests/engine/xlsx/XlsxPictureEffectsTest.cpp.
import sys, zipfile, posixpath
from lxml import etree
z = zipfile.ZipFile(sys.argv[1])
rels = etree.fromstring(z.read('xl/drawings/_rels/drawing1.xml.rels'))
target = {r.get('Id'): r.get('Target') for r in rels}
x = etree.fromstring(z.read('xl/drawings/drawing1.xml'))
embed = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}embed'
print([z.read(posixpath.normpath(posixpath.join('xl/drawings', target[b.get(embed)])))[:4].hex() for b in x.iter('{*}blip')])
