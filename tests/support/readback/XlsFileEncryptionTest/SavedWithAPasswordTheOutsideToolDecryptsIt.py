# Run by tests/engine/api/XlsFileEncryptionTest.cpp.
import xlrd,sys; s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(0); print(s.cell_value(0,0), s.cell_value(1,0))
