# Run by tests/engine/features/TablesTest.cpp.
import openpyxl,sys
ws=openpyxl.load_workbook(sys.argv[1])['Sales']
print([ws[c].value for c in ('F1','F20','F10','O1','F30','V10')])
print(sorted((t.displayName,t.ref) for t in ws.tables.values())[4:])
