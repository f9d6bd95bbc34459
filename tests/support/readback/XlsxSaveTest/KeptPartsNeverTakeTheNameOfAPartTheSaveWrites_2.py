# Run by tests/engine/xlsx/XlsxSaveTest.cpp.
import sys, zipfile, collections, openpyxl
names = zipfile.ZipFile(sys.argv[1]).namelist()
print([n for n, k in collections.Counter(names).items() if k > 1])
print(sorted(n for n in names if n.startswith('docProps/')))
print(openpyxl.load_workbook(sys.argv[1]).active['A1'].value)
