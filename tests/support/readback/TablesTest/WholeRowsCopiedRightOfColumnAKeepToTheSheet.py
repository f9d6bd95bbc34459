# Run by tests/engine/features/TablesTest.cpp.
import openpyxl,sys
ws=openpyxl.load_workbook(sys.argv[1])['Data']
print(sorted(t.ref for t in ws.tables.values()))
print([(c.coordinate,c.value) for r in ws.iter_rows(min_row=20,max_row=22) for c in r if c.value is not None])
