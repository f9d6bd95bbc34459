# Run by tests/engine/api/XlsRecordsKeptTest.cpp.
import sys,olefile
print(olefile.OleFileIO(sys.argv[1]).get_metadata().title.decode())
