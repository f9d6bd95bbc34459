# Run by tests/engine/drawing/XlsFileImagesTest.cpp.
import xlrd,sys; print(','.join(xlrd.open_workbook(sys.argv[1]).sheet_names()))
