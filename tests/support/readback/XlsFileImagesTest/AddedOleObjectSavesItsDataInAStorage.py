# Run by tests/engine/drawing/XlsFileImagesTest.cpp.
import sys, olefile; o = olefile.OleFileIO(sys.argv[1]); m = [p[0] for p in o.listdir() if p[-1] == 'Package']; print(len(m), o.openstream(m[0] + '/Package').read() == open(sys.argv[2], 'rb').read(), b'Excel.Sheet.12' in o.openstream(m[0] + '/' + chr(1) + 'CompObj').read(), o.getclsid(m[0]))
