# Run by tests/engine/api/XlsFileOpenSaveTest.cpp.
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = b.sheet_by_index(0)
for r in range(s.nrows):
    c = s.cell(r, 0)
    k = b.xf_list[c.xf_index].format_key
    print(repr(c.value), k if k < 164 else b.format_map[k].format_str)
