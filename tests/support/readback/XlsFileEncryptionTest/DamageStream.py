# Run by tests/engine/api/XlsFileEncryptionTest.cpp: replaces the stream named second of the
# compound file given first by what the Python expression given third makes of its bytes d
# (of the same length).
import olefile, sys
o = olefile.OleFileIO(sys.argv[1], write_mode=True)
d = o.openstream(sys.argv[2]).read()
n = eval(sys.argv[3])
assert len(n) == len(d)
o.write_stream(sys.argv[2], n)
print('ok')
