# Run by tests/engine/api/XlsRealFilesTest.cpp.
import sys, os, olefile, xlrd
print(sorted('/'.join(p) for p in olefile.OleFileIO(sys.argv[1]).listdir()))
b = xlrd.open_workbook(sys.argv[1], logfile=open(os.devnull, 'w'))
print([s.nrows for s in b.sheets()])
