# Run by tests/engine/drawing/ObjectsForXlsTest.cpp.
import re, sys, zipfile, collections
z = zipfile.ZipFile(sys.argv[1])
c = collections.Counter()
for n in z.namelist():
    if re.match(r'xl/drawings/drawing\d+\.xml$', n):
        c.update(v.lower() for v in re.findall(rb'<a:rPr[^>]*>\s*<a:solidFill>\s*<a:srgbClr val="(\w+)"', z.read(n)))
print(sorted(c.items()))
