# Run by tests/engine/features/TablesTest.cpp, on LibreOffice's xlsx of the saved xls.
import sys,openpyxl
x=openpyxl.load_workbook(sys.argv[1])['Orders']
print(x['E3'].value,x['C6'].value,x['E6'].value)
v=openpyxl.load_workbook(sys.argv[1],data_only=True)['Orders']
print([v[c].value for c in ('E3','E4','E5','C6','D6','E6')])
