# Run by tests/engine/features/TablesTest.cpp.
import openpyxl,sys
wb=openpyxl.load_workbook(sys.argv[1])
print(sorted((ws.title,t.displayName,t.ref) for ws in wb for t in ws.tables.values()))
