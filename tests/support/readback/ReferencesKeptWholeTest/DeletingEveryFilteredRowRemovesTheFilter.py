# Run by tests/engine/api/ReferencesKeptWholeTest.cpp.
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
print(ws.auto_filter.ref, sorted(d.name for d in wb.defined_names.definedName))
