# Run by tests/engine/model/XlsFileSheetModelTest.cpp.
import xlrd,sys;s=xlrd.open_workbook(sys.argv[1],formatting_info=True).sheet_by_index(0);m=s.colinfo_map;print(1 in m and m[1].hidden, m[3].width, m[3].hidden)
