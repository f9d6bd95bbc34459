# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
import re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
v = z.read('xl/drawings/vmlDrawing1.vml').decode()
print(v.count('<v:group'), re.findall(r'<x:Anchor>([^<]*)', v))
