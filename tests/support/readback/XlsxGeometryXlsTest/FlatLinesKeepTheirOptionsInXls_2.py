# Run by tests/engine/xlsx/XlsxGeometryXlsTest.cpp.
import sys, zipfile, re
z = zipfile.ZipFile(sys.argv[1])
d = z.read('xl/drawings/drawing1.xml').decode()
for m in re.finditer('name=.([A-Za-z ]+line|Level).*?<a:ext cx=.([0-9]+). cy=.([0-9]+).', d):
    cx, cy = int(m.group(2)), int(m.group(3))
    print('lo', m.group(1), 'level' if cy * 100 < cx else 'upright' if cx * 100 < cy else 'slanted')
