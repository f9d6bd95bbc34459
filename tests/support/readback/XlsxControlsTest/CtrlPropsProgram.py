# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# The sheet's control-properties parts as openpyxl's package reader finds them through the relationships.
import sys, zipfile, openpyxl
from lxml import etree
wb = openpyxl.load_workbook(sys.argv[1])
z = zipfile.ZipFile(sys.argv[1])
rels = etree.fromstring(z.read('xl/worksheets/_rels/sheet1.xml.rels'))
sheet = etree.fromstring(z.read('xl/worksheets/sheet1.xml'))
main = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
rid = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id'
targets = {r.get('Id'): r.get('Target') for r in rels}
for c in sheet.iter(main + 'control'):
    pr = etree.fromstring(z.read('xl/' + targets[c.get(rid)].replace('../', '')))
    print(c.get('shapeId'), pr.get('objectType'), pr.get('checked'), pr.get('fmlaLink'))
print(wb.active['A1'].value)
