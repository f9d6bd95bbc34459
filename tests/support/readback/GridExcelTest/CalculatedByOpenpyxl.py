# A workbook openpyxl writes with formulas and no results (argv[1]).
import sys, openpyxl
wb = openpyxl.Workbook(); ws = wb.active
ws['A1'] = 2; ws['A2'] = 3; ws['A3'] = '=A1+A2'; ws['A4'] = '=CONCATENATE("x", A1)'
wb.save(sys.argv[1])
