# Run by tests/engine/features/TablesTest.cpp.
import openpyxl,sys
wb=openpyxl.load_workbook(sys.argv[1])
print(sorted((d.name,d.attr_text) for d in wb.defined_names.definedName), sum(len(ws.tables) for ws in wb), wb['Data']['C2'].value, wb['Data']['C3'].value)
