# Run by tests/engine/api/HostileInputsTest.cpp.
import sys, zipfile
from lxml import etree
x = etree.fromstring(zipfile.ZipFile(sys.argv[1]).read('xl/drawings/drawing1.xml'))
d = '{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}'
print([len(list(s.iterancestors(d + 'grpSp'))) for s in x.iter(d + 'sp')])
