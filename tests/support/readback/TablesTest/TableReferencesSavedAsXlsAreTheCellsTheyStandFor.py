# Run by tests/engine/features/TablesTest.cpp, on LibreOffice's xlsx of the saved xls.
import sys,openpyxl
f=openpyxl.load_workbook(sys.argv[1])['Sheet1']
v=openpyxl.load_workbook(sys.argv[1],data_only=True)['Sheet1']
for c in ('E2','E3','E4','C3'): print(c,f[c].value,v[c].value)
print(f['A1'].value,f['C1'].value)
