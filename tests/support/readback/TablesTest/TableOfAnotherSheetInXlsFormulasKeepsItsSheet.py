# Run by tests/engine/features/TablesTest.cpp, on LibreOffice's xlsx of the saved xls.
import sys,openpyxl
s=openpyxl.load_workbook(sys.argv[1])['Main']
print([r.formula for c in s.conditional_formatting for r in c.rules])
print(sorted((str(v.sqref),v.formula1) for v in s.data_validations.dataValidation))
print(s['E2'].value)
