# Run by tests/engine/api/XlsRecordsKeptTest.cpp.
import sys,xlrd
s=xlrd.open_workbook(sys.argv[1],formatting_info=True).sheet_by_index(0)
print(s.vertical_page_breaks, s.row_values(0))
