# Run by tests/engine/api/ReferencesKeptWholeTest.cpp.
import sys, openpyxl
print(round(openpyxl.load_workbook(sys.argv[1])['Data'].row_dimensions[20].height * 20))
