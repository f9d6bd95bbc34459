# Run by tests/engine/xlsx/XlsxPictureEffectsTest.cpp.
import sys, zipfile
from PIL import Image as P
import xlsxwriter
png = sys.argv[1] + '.png'
P.new('RGB', (40, 20), (200, 30, 40)).save(png)
book = xlsxwriter.Workbook(sys.argv[1] + '.src.xlsx')
book.add_worksheet().insert_image('C3', png)
book.close()
src = zipfile.ZipFile(sys.argv[1] + '.src.xlsx')
out = zipfile.ZipFile(sys.argv[1], 'w')
for item in src.infolist():
    data = src.read(item.filename)
    if item.filename == 'xl/drawings/drawing1.xml':
        head, tail = data.split(b'<xdr:to>')
        data = head + b'<xdr:to>' + tail[:tail.index(b'<xdr:row>')] + tail[tail.index(b'</xdr:row>') + 10:]
    out.writestr(item, data)
out.close()
