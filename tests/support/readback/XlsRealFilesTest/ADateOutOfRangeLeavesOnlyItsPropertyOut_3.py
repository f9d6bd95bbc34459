# Run by tests/engine/api/XlsRealFilesTest.cpp.
import sys, zipfile
from lxml import etree
core = etree.fromstring(zipfile.ZipFile(sys.argv[1]).read('docProps/core.xml'))
print(sorted(etree.QName(e).localname for e in core))
print(core.findtext('{*}title')[:9], core.findtext('{*}lastModifiedBy'))
