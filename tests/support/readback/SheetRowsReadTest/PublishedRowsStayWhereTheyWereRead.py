# Run by tests/engine/model/SheetRowsReadTest.cpp.
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
ws = wb.add_worksheet()
for i in range(300):
    ws.write_number(i, 0, i)
    ws.write_string(i, 1, 'item %d' % (i % 40))
    if i % 2 == 0: ws.write_number(i, 3, 1)
for i in range(300, 30300): ws.set_row(i, 30)
ws.write_number(30300, 0, 1)
wb.close()
