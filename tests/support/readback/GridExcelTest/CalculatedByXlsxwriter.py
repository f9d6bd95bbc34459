# A workbook xlsxwriter writes with formulas, asking to calculate them on load (argv[1]).
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1]); ws = wb.add_worksheet()
ws.write('A1', 2); ws.write('A2', 3); ws.write_formula('A3', '=A1+A2')
ws.write_formula('A4', '=CONCATENATE("x", A1)')
wb.close()
