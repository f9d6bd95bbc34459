# Run by tests/engine/features/TablesTest.cpp.
# The ranges of the Data sheet's tables, conditional formats and validations in a saved copy of
# copy_features.xlsx, as openpyxl reads them.
import openpyxl,sys
ws=openpyxl.load_workbook(sys.argv[1])['Data']
print(sorted(t.ref for t in ws.tables.values()))
print(sorted((sorted(str(f.sqref).split()),r.type) for f in ws.conditional_formatting for r in f.rules))
print(sorted(sorted(str(d.sqref).split()) for d in ws.data_validations.dataValidation))
