# Run by tests/engine/api/XlsFileBiff5Test.cpp.
import sys, openpyxl
p = openpyxl.load_workbook(sys.argv[1]).properties
print(p.title, p.subject, p.description, p.category)
