# Run by tests/engine/features/TablesTest.cpp.
# The table as openpyxl reads it: name, ref, totals row, columns with their totals functions and formulas.
import openpyxl,sys
wb=openpyxl.load_workbook(sys.argv[1])
for ws in wb:
    for t in ws.tables.values():
        print(t.displayName, t.ref, t.totalsRowCount, t.tableStyleInfo.name, t.tableStyleInfo.showRowStripes)
        for c in t.tableColumns:
            f=c.calculatedColumnFormula
            print(' ', c.id, c.name, c.totalsRowFunction, c.totalsRowLabel, f.attr_text if f is not None else None)
