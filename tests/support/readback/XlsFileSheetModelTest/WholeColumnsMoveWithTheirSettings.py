# Run by tests/engine/model/XlsFileSheetModelTest.cpp.
import openpyxl,sys;s=openpyxl.load_workbook(sys.argv[1]).active;d=s.column_dimensions;print(d['B'].hidden, round(d['D'].width,2), d['D'].hidden, s['D1'].value, s['B1'].value)
