# Run by tests/engine/features/AutoFilterFilesTest.cpp.
import xlrd,sys;s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(0);print(s.cell_value(3,0),s.cell_value(3,1))
