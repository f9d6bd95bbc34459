# Run by tests/engine/features/TablesTest.cpp.
import sys, zipfile, openpyxl
x = zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode()
f = openpyxl.load_workbook(sys.argv[1]).active.auto_filter.filterColumn[0].customFilters
print('operator=' in x, [(c.operator or 'equal', c.val) for c in f.customFilter])
