# Run by tests/engine/xlsx/XlsxSaveTest.cpp.
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
for rng in ws.conditional_formatting:
    for rule in rng.rules:
        print(rng.sqref, rule.dxf.font.b, rule.dxf.font.color.rgb)
print(wb.security.lockStructure, wb.security.workbookPassword)
