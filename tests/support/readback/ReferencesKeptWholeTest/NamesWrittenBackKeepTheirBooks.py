# Run by tests/engine/api/ReferencesKeptWholeTest.cpp.
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(len([n for n in z.namelist() if n.startswith('xl/externalLinks/externalLink')]))
