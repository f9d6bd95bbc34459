# Run by tests/engine/api/OldFormatsTest.cpp.
import sys, xlrd; b = xlrd.open_workbook(sys.argv[1]); print(sorted((n.name, b.sheet_by_index(n.area2d()[0].number).name, n.area2d()[1:]) for n in b.name_obj_list)); print([b.sheet_by_index(i).col_values(0) for i in range(2)])
