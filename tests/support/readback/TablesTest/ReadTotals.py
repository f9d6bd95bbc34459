# Run by tests/engine/features/TablesTest.cpp.
import openpyxl,sys
wb=openpyxl.load_workbook(sys.argv[1])
for ws in wb:
    for t in ws.tables.values():
        print(t.ref,[c.totalsRowFormula.attr_text for c in t.tableColumns if c.totalsRowFormula])
