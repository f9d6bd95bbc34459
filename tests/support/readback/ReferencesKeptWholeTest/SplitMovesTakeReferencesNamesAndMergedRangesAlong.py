# Run by tests/engine/api/ReferencesKeptWholeTest.cpp.
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb[sys.argv[2]]
print(ws['T20'].value)
print(sorted(str(m) for m in ws.merged_cells.ranges))
n = wb.defined_names.get((sys.argv[3] + 'Block'))
print(n.attr_text if n is not None else None)
