# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
import sys, zipfile
from lxml import etree
z = zipfile.ZipFile(sys.argv[1])
print([n for n in z.namelist() if 'externalLink' in n])
vml = etree.fromstring(z.read('xl/drawings/vmlDrawing1.vml'))
print([m.text for m in vml.iter('{urn:schemas-microsoft-com:office:excel}FmlaMacro')])
