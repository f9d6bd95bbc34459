# Run by tests/engine/drawing/XlsFileImagesTest.cpp.
import sys, struct, olefile; o = olefile.OleFileIO(sys.argv[1]); n = [p[0] for p in o.listdir() if p[-1] == chr(1) + 'Ole10Native']; print(o.openstream('Ctls').read().hex(), len(n), o.openstream(n[0] + '/' + chr(1) + 'Ole10Native').read() == struct.pack('<I', 11) + b'object data')
