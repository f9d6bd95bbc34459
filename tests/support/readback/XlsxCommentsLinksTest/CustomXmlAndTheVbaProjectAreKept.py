# Run by tests/engine/xlsx/XlsxCommentsLinksTest.cpp.
import sys, zipfile, openpyxl
print(openpyxl.load_workbook(sys.argv[1]).active['A1'].value)
z = zipfile.ZipFile(sys.argv[1])
print('customDataProps' in z.read('xl/_rels/workbook.xml.rels').decode(),
      'customData' in z.read('xl/customData/_rels/itemProps1.xml.rels').decode())
