# Run by tests/engine/api/XlsFileWorkbookPartsTest.cpp.
import sys,zipfile
from lxml import etree
x=etree.fromstring(zipfile.ZipFile(sys.argv[1]).read('xl/workbook.xml'))
c=x.find('{http://schemas.openxmlformats.org/spreadsheetml/2006/main}calcPr')
print(c.get('fullCalcOnLoad'))
