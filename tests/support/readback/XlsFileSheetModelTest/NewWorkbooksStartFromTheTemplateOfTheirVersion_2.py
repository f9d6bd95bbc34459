# Run by tests/engine/model/XlsFileSheetModelTest.cpp.
import xlrd,glob,sys
for f in sorted(glob.glob(sys.argv[1]+'/*.xls')):
 b=xlrd.open_workbook(f,formatting_info=True);print(f[-9:-4],b.font_list[0].name,b.font_list[0].height,b.sheet_by_index(0).cell_value(0,0))
