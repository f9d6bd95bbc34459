# Run by tests/engine/api/XlsFileOpenSaveTest.cpp.
# Each part of a package with its hash, the core properties (the save's time) aside.
import sys, zipfile, hashlib; z = zipfile.ZipFile(sys.argv[1])
for n in sorted(z.namelist()):
    if n != 'docProps/core.xml': print(n, hashlib.sha1(z.read(n)).hexdigest())
