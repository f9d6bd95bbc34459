# Run by tests/engine/model/XlsFileSheetModelTest.cpp.
import xlrd,sys;b=xlrd.open_workbook(sys.argv[1],formatting_info=True);s=b.sheet_by_index(0);print(*[b.font_list[b.xf_list[s.cell_xf_index(r,0)].font_index].underline_type for r in range(5)])
