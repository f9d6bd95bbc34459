# Run by tests/engine/drawing/ObjectsForXlsTest.cpp.
import re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print([re.findall(r'<x:Anchor>([^<]*)', z.read(n).decode()) for n in z.namelist() if n.endswith('.vml')])
