# Run by tests/engine/xlsx/XlsxPictureEffectsTest.cpp.
import sys, zipfile
from lxml import etree
x = etree.fromstring(zipfile.ZipFile(sys.argv[1]).read('xl/drawings/drawing1.xml'))
for a in x:
    f = a.find('{*}from')
    e = a.find('{*}ext')
    p = a.find('.//{*}xfrm/{*}ext')
    print(etree.QName(a).localname, f.findtext('{*}col'), f.findtext('{*}row'),
          e is not None and (e.get('cx'), e.get('cy')), (p.get('cx'), p.get('cy')))
