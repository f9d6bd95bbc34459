# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
import sys, olefile; o = olefile.OleFileIO(sys.argv[1]); print(len(set(p[0] for p in o.listdir() if p[0].startswith('MBD'))))
