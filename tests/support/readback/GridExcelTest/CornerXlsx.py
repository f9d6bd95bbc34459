import sys, openpyxl
s = openpyxl.load_workbook(sys.argv[1]).active
print(s.max_row, s.max_column, s.cell(1048576, 16384).value)
