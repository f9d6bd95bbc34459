# Run by tests/engine/api/XlsFileWorkbookPartsTest.cpp.
import sys,zipfile
from lxml import etree
z=zipfile.ZipFile(sys.argv[1])
ds='{http://schemas.openxmlformats.org/officeDocument/2006/customXml}'
for n in sorted(x for x in z.namelist() if x.startswith('customXml/itemProps')):
  r=etree.fromstring(z.read(n))
  print(r.get(ds+'itemID'),[s.get(ds+'uri') for s in r.iter(ds+'schemaRef')])
print(etree.fromstring(z.read('customXml/item2.xml')).findtext('{urn:added}i'))
