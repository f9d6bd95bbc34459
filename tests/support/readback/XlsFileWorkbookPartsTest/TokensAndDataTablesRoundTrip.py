# Run by tests/engine/api/XlsFileWorkbookPartsTest.cpp.
import sys,zipfile
from lxml import etree
z=zipfile.ZipFile(sys.argv[1])
m='{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
for n in ('xl/worksheets/sheet1.xml','xl/worksheets/sheet2.xml'):
  for c in etree.fromstring(z.read(n)).iter(m+'c'):
    f=c.find(m+'f')
    if f is not None: print(c.get('r'),f.text,sorted(f.attrib.items()))
