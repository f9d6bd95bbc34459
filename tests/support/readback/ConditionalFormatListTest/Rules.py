# Run by tests/engine/features/ConditionalFormatListTest.cpp.
import sys, openpyxl
for cf in openpyxl.load_workbook(sys.argv[1]).worksheets[0].conditional_formatting:
    for r in cf.rules: print(cf.sqref, r.type, r.operator, r.text, r.formula)
