# Run by tests/engine/api/XlsFileKeepingTest.cpp.
import sys, openpyxl
c = openpyxl.load_workbook(sys.argv[1]).worksheets[1].sheet_properties.tabColor
print(None if c is None else (c.type, c.value))
