# Run by tests/bridge/GridExcelTest.cpp.
import xlrd,sys;b=xlrd.open_workbook(sys.argv[1],formatting_info=True);print(b.font_list[0].name,b.font_list[0].height)
