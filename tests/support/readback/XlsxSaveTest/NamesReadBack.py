# Run by tests/engine/xlsx/XlsxSaveTest.cpp.
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for d in wb.defined_names.definedName:
    print(d.name, d.localSheetId, d.hidden, d.comment, d.attr_text)
print(wb.worksheets[0].print_area)
