# Run by tests/engine/features/TablesTest.cpp, on LibreOffice's xlsx of the saved xls.
import sys,openpyxl
b=openpyxl.load_workbook(sys.argv[1])
s=b['Data']
print(s.auto_filter.ref)
print(b.defined_names['StockTotal'].attr_text)
print([v.formula1 for v in s.data_validations.dataValidation])
print([r.formula for c in s.conditional_formatting for r in c.rules])
print(openpyxl.load_workbook(sys.argv[1],data_only=True)['Data']['F4'].value)
