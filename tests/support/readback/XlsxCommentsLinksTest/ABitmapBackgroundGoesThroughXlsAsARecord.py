# Run by tests/engine/xlsx/XlsxCommentsLinksTest.cpp.
import sys, openpyxl
print(openpyxl.load_workbook(sys.argv[1]).active.max_row)
