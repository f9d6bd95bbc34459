# Run by tests/engine/api/XlsRealFilesTest.cpp.
import sys, olefile
p = olefile.OleFileIO(sys.argv[1]).getproperties('\x05SummaryInformation')
print(p[2][:9], p[8])
