# Run by tests/engine/api/XlsFileSearchSortTest.cpp.
import openpyxl,sys;s=openpyxl.load_workbook(sys.argv[1])['Find'];print(s['B1'].value,s['C3'].value,s['A3'].value)
