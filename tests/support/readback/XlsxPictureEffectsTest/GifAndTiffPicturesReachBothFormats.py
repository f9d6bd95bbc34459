# Run by tests/engine/xlsx/XlsxPictureEffectsTest.cpp.
import sys
from PIL import Image as P
import openpyxl
from openpyxl.drawing.image import Image
wb = openpyxl.Workbook(); ws = wb.active
for cell, kind, colour in (('B2', 'GIF', (200, 30, 40)), ('B10', 'TIFF', (30, 160, 40)),
                           ('B18', 'PNG', (30, 40, 200))):
    path = sys.argv[1] + '.' + kind.lower()
    P.new('RGB', (20, 10), colour).save(path, kind)
    ws.add_image(Image(path), cell)
wb.save(sys.argv[1])
