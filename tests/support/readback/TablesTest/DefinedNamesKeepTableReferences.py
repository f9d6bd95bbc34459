# Run by tests/engine/features/TablesTest.cpp.
import openpyxl,sys
wb=openpyxl.load_workbook(sys.argv[1])
print(sorted((d.name,d.attr_text) for d in wb.defined_names.definedName))
