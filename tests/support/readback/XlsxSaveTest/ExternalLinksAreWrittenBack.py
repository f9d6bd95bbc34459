# Run by tests/engine/xlsx/XlsxSaveTest.cpp.
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for l in wb._external_links:
    print(l.file_link.Target, list(l.externalBook.sheetNames.sheetName))
print(wb.worksheets[0]['A1'].value)
