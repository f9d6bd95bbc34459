# Run by tests/engine/drawing/XlsDrawingObjectsTest.cpp.
import sys,zipfile,re
z=zipfile.ZipFile(sys.argv[1])
for n in sorted(x for x in z.namelist() if x.startswith('xl/drawings/d')):
    print(' '.join(re.findall('textlink=.([^\x22]*)',z.read(n).decode())))
