# Run by tests/bridge/GridExcelTest.cpp.
import sys, zipfile
a = zipfile.ZipFile(sys.argv[1] + '/streamed.xlsx')
b = zipfile.ZipFile(sys.argv[1] + '/stored.xlsx')
print(sorted(a.namelist()) == sorted(b.namelist()))
print([n for n in a.namelist() if n != 'docProps/core.xml' and a.read(n) != b.read(n)])
print(a.read('xl/worksheets/sheet1.xml').count(b'<c '))
