# Run by tests/engine/api/XlsFileSheetsRangesTest.cpp.
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = b.sheet_by_index(1)
for r, c in ((2, 1), (2, 2), (3, 0)):
    x = b.xf_list[s.cell_xf_index(r, c)]
    print(s.cell_value(r, c), b.format_map[x.format_key].format_str, b.font_list[x.font_index].weight)
