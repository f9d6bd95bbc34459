# Run by tests/engine/model/XlsFileSheetModelTest.cpp.
import xlrd,sys;s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(0);print(s.name, s.cell_value(0,0))
