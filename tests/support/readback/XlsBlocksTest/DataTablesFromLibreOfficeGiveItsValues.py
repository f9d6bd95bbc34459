# Run by tests/engine/api/XlsBlocksTest.cpp.
import zipfile,sys;print(zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode())
