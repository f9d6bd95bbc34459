# Run by tests/engine/features/TablesTest.cpp, on LibreOffice's xlsx of the saved file.
import sys,openpyxl
ws=openpyxl.load_workbook(sys.argv[1])['Sales']
print(sorted(t.ref for t in ws.tables.values()))
print(sorted(str(r) for r in ws.merged_cells.ranges))
