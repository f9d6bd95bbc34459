# Run by tests/engine/api/XlsFileKeepingTest.cpp.
import sys, zipfile, re, warnings; warnings.filterwarnings('ignore'); import openpyxl
x = zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode()
for r, body in re.findall(r'<row [^>]*?r=.([0-9]+).[^>]*>(.*?)</row>', x):
    print(r, 'x14ac:rowNote>kept<' in body)
print(openpyxl.load_workbook(sys.argv[1])['Rows']['B2'].value)
