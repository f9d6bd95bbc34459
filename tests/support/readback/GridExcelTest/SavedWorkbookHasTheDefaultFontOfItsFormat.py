# Run by tests/bridge/GridExcelTest.cpp.
import sys, openpyxl
from lxml import etree
b = openpyxl.load_workbook(sys.argv[1])
t = etree.fromstring(b.loaded_theme)
n = {'a': 'http://schemas.openxmlformats.org/drawingml/2006/main'}
print(b._fonts[0].name, b._fonts[0].sz, t.get('name'), t.find('.//a:minorFont/a:latin', n).get('typeface'))
