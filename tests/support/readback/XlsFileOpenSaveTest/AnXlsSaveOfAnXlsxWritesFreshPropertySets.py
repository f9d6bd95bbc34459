# Run by tests/engine/api/XlsFileOpenSaveTest.cpp.
import sys, olefile, datetime
o = olefile.OleFileIO(sys.argv[1])
m = o.get_metadata()
now = datetime.datetime.utcnow()
print(o.exists('Workbook'), o.exists('\x05DocumentSummaryInformation'), abs((now - m.create_time).total_seconds()) < 600, abs((now - m.last_saved_time).total_seconds()) < 600)
