# Run by tests/engine/api/XlsBlocksTest.cpp.
import openpyxl,sys;ws=openpyxl.load_workbook(sys.argv[1]).active;print(sorted(ws.formula_attributes.items()), ws['B3'].value, ws['D3'].value)
