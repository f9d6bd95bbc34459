# Run by tests/engine/drawing/XlsFileImagesTest.cpp.
import sys, xlrd; s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0); print(s.cell_value(1, 7), s.cell_value(2, 7), s.cell_value(4, 0), s.cell_value(6, 0))
