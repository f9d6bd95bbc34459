# Run by tests/engine/api/XlsFileTablesTest.cpp.
import openpyxl,sys;s=openpyxl.load_workbook(sys.argv[1])['Sales'];print(sorted(s.tables.keys()),s['F1'].value,s['D2'].value)
