# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
import sys, olefile; print(len(olefile.OleFileIO(sys.argv[1]).openstream('Ctls').read()))
