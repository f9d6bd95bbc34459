# Run by tests/engine/api/XlsFileOpenSaveTest.cpp.
import sys, openpyxl
b = openpyxl.load_workbook(sys.argv[1])
s = b.worksheets[0]
print(s.cell(3, 2).value, s.freeze_panes, b.properties.subject)
