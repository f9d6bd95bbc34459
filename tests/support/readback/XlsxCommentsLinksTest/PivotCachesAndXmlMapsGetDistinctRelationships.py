# Run by tests/engine/xlsx/XlsxCommentsLinksTest.cpp.
import sys, zipfile, posixpath, openpyxl
from lxml import etree
z = zipfile.ZipFile(sys.argv[1]); names = set(z.namelist())
rels = etree.fromstring(z.read('xl/_rels/workbook.xml.rels'))
ids = [r.get('Id') for r in rels]
print('distinct' if len(ids) == len(set(ids)) else 'repeated', sorted(ids))
for r in rels:
    if posixpath.normpath('xl/' + r.get('Target')) not in names: print('missing', r.get('Target'))
print(sorted(r.get('Type').rsplit('/', 1)[1] for r in rels))
openpyxl.load_workbook(sys.argv[1]); print('opened')
