# Run by tests/engine/api/XlsFileSavedStructureTest.cpp.
import sys, openpyxl
s = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print({str(r) for r in s.merged_cells.ranges}, s.print_title_rows, s['B8'].value)
