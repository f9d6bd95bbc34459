# Run by tests/engine/features/TablesTest.cpp.
import sys, openpyxl
from openpyxl.worksheet.filters import CustomFilter, CustomFilters, FilterColumn
b = openpyxl.Workbook(); s = b.active
for r in [['Item'], ['fig'], ['kiwi']]: s.append(r)
s.auto_filter.ref = 'A1:A3'
s.auto_filter.filterColumn.append(FilterColumn(colId=0, customFilters=CustomFilters(
    customFilter=[CustomFilter(operator='equal', val='f*')])))
b.save(sys.argv[1])
