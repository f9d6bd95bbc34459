# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
import sys, io, struct, zipfile, olefile
raw = zipfile.ZipFile(sys.argv[1]).read('xl/embeddings/oleObject1.bin')
z = zipfile.ZipFile(sys.argv[2])
for n in z.namelist():
    d = z.read(n)
    if n.startswith('xl/embeddings/') and olefile.isOleFile(io.BytesIO(d)):
        o = olefile.OleFileIO(io.BytesIO(d))
        if o.exists(chr(1) + 'Ole10Native'):
            print(o.openstream(chr(1) + 'Ole10Native').read() == struct.pack('<I', len(raw)) + raw)
