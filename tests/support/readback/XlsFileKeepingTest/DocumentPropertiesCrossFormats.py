# Run by tests/engine/api/XlsFileKeepingTest.cpp.
import sys, zipfile, openpyxl
p = openpyxl.load_workbook(sys.argv[1]).properties
print(p.title, '|', p.subject, '|', p.creator, '|', p.keywords, '|', p.category)
z = zipfile.ZipFile(sys.argv[1])
print('custom' if 'docProps/custom.xml' in z.namelist() and b'Acme Ltd' in z.read('docProps/custom.xml') else 'no custom')
