# Run by tests/engine/api/XlsFileOpenSaveTest.cpp.
import sys, xlrd
s = xlrd.open_workbook(sys.argv[1], formatting_info=True).sheet_by_index(0)
print(s.cell_value(2, 1), s.panes_are_frozen, s.horz_split_pos, s.vert_split_pos)
