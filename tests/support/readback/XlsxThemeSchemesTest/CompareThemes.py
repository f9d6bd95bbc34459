# Run by tests/engine/xlsx/XlsxThemeSchemesTest.cpp.
import sys, zipfile
from lxml import etree
c = [etree.tostring(etree.fromstring(zipfile.ZipFile(f).read('xl/theme/theme1.xml')), method='c14n') for f in sys.argv[1:]]
print('same' if c[0] == c[1] else b'\n'.join(c).decode())
