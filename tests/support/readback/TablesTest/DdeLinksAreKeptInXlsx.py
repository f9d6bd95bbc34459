# Run by tests/engine/features/TablesTest.cpp.
import sys,zipfile,re
z=zipfile.ZipFile(sys.argv[1])
print(sorted(re.search(rb'<ddeLink [^>]*>',z.read(n)).group(0).decode() for n in z.namelist() if n.startswith('xl/externalLinks/externalLink')))
