# Run by tests/engine/xlsx/XlsxShapesTest.cpp.
import sys,zipfile
from lxml import etree
z=zipfile.ZipFile(sys.argv[1])
for n in sorted(p for p in z.namelist() if p.startswith('xl/drawings/drawing')):
    for sp in etree.fromstring(z.read(n)).iter('{*}sp'):
        print(''.join(t.text or '' for t in sp.iter('{*}t')))
