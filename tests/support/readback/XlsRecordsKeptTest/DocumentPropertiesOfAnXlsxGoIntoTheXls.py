# Run by tests/engine/api/XlsRecordsKeptTest.cpp.
import sys,olefile
m=olefile.OleFileIO(sys.argv[1]).get_metadata()
t=lambda v: (v.decode('cp1252') if isinstance(v,bytes) else str(v)).rstrip(chr(0))
print('|'.join(t(v) for v in (m.title,m.subject,m.author,m.keywords,m.comments,m.last_saved_by,m.category)))
