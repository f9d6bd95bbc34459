# Run by tests/engine/xlsx/XlsxModelObjectsTest.cpp.
import openpyxl,sys;s=openpyxl.load_workbook(sys.argv[1]).active;[print(s.cell(r,5).value) for r in range(2,8)]
