# Run by tests/bridge/GridExcelObjectsTest.cpp.
import sys, xlrd
s = xlrd.open_workbook(sys.argv[1], formatting_info=True).sheet_by_index(0)
print(repr(s.cell_note_map[(0, 0)].text), sorted(h.url_or_path.rstrip(chr(0)) for h in s.hyperlink_list))
print(s.rowinfo_map[4].hidden, s.cell_value(4, 0))
