# Run by tests/engine/api/XlsFileWorkbookPartsTest.cpp.
import xlrd,sys;s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(0);print(s.nrows,s.ncols,[[c.value for c in s.row(r)] for r in range(s.nrows)])
