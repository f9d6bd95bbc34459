# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
import sys, zipfile
src = zipfile.ZipFile(sys.argv[1])
out = zipfile.ZipFile(sys.argv[2], 'w')
for i in src.infolist():
    data = src.read(i.filename)
    if i.filename.endswith('vmlDrawing1.vml.rels'):
        data = data.replace(b'image1.png', b'gone.png')
    if i.filename.endswith('vmlDrawing1.vml'):
        data = data.replace(b'relid=' + bytes([34]) + b'rId2', b'relid=' + bytes([34]) + b'rId9')
    out.writestr(i, data)
out.close()
