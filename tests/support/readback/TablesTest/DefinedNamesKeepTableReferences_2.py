# Run by tests/engine/features/TablesTest.cpp.
import xlrd,sys
wb=xlrd.open_workbook(sys.argv[1])
print(wb.name_map['values'][0].area2d()[1:])
