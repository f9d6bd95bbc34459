# Run by tests/engine/api/XlsFileBiff5Test.cpp.
import sys, olefile
o = olefile.OleFileIO(sys.argv[1]); m = o.get_metadata()
print(sorted('/'.join(p) for p in o.listdir()))
print(m.title, m.subject, m.comments, m.category)
