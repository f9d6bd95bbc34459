# Run by tests/engine/xlsx/XlsxCommentsLinksTest.cpp.
import sys, zipfile
from lxml import etree
r = etree.fromstring(zipfile.ZipFile(sys.argv[1]).read('xl/xmlMaps.xml'))
print(r.get('SelectionNamespaces'))
for e in r:
    n = etree.QName(e).localname
    if n == 'Schema': print(n, e.get('ID'), e.get('Namespace'), [etree.tostring(c, method='c14n') for c in e])
empty = {'ConnectionID': '0', 'DataBindingLoadMode': '0', 'FileBinding': 'false'}
for e in r:
    if etree.QName(e).localname == 'Map':
        print(sorted(e.attrib.items()), [sorted(b.attrib.items()) for b in e if dict(b.attrib) != empty])
