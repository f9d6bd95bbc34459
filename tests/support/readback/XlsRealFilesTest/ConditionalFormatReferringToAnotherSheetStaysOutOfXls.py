# Run by tests/engine/api/XlsRealFilesTest.cpp.
import sys, openpyxl
from openpyxl.formatting.rule import FormulaRule
from openpyxl.styles import Font
wb = openpyxl.Workbook(); ws = wb.active; other = wb.create_sheet('Other')
other['A1'] = 1
for r in range(1, 4): ws.cell(r, 1, r)
ws.conditional_formatting.add('A1:A3', FormulaRule(formula=['Other!$A$1>0'], font=Font(bold=True)))
ws.conditional_formatting.add('A1:A3', FormulaRule(formula=['A1>1'], font=Font(italic=True)))
wb.save(sys.argv[1])
