# Run by tests/engine/xls/XlsRecordLoaderTest.cpp.
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1])
t = sorted(set(c.value.encode('utf-16-le').hex() for s in b.sheets() for r in range(s.nrows) for c in s.row(r) if c.ctype == 1))
print('\n'.join(t))
