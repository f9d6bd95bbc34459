# Run by tests/engine/api/ReferencesKeptWholeTest.cpp.
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])['Data']
for t in sorted(ws.tables.values(), key=lambda t: t.ref):
    print(t.ref, t.tableColumns[1].totalsRowFormula.attr_text)
