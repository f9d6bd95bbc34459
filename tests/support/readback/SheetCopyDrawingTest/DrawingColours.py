# Each srgbClr val="..." of the first drawing part of the xlsx argv[1], a line each, in order.
import re, sys, zipfile
d = zipfile.ZipFile(sys.argv[1]).read('xl/drawings/drawing1.xml').decode('utf-8')
for m in re.findall(r'srgbClr val="[0-9a-fA-F]*"', d):
    print(m)
