# Run by tests/engine/api/XlsFileVirtualModeTest.cpp.
import sys, zipfile, re
x = zipfile.ZipFile(sys.argv[1]).read('xl/sharedStrings.xml').decode()
print(re.findall('<t[^>]*>([^<]*)</t>', x))
