# Run by tests/engine/api/XlsFileNotesLinksTest.cpp.
import xlrd,sys;s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(0);print(sorted((h.frowx,h.lrowx,h.fcolx,h.lcolx,h.url_or_path) for h in s.hyperlink_list))
