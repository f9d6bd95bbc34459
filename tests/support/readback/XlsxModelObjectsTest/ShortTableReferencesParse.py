# Run by tests/engine/xlsx/XlsxModelObjectsTest.cpp.
import openpyxl,sys;s=openpyxl.load_workbook(sys.argv[1]).active;print(s['E2'].value,s['E3'].value,s['C2'].value,s['D2'].value,s['F2'].value)
