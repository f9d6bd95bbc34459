# Run by tests/engine/api/XlsFileBiff5Test.cpp.
import sys, xlrd
s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print(sorted((k, len(n.text)) for k, n in s.cell_note_map.items()))
