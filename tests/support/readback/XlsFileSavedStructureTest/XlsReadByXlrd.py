# Run by tests/engine/api/XlsFileSavedStructureTest.cpp.
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = b.sheet_by_index(0)
print(s.merged_cells)
print(s.rowinfo_map[5].height, s.colinfo_map[2].width, s.colinfo_map[4].hidden)
n = b.name_obj_list[0]
print(n.name, n.scope, n.area2d()[1:3])
