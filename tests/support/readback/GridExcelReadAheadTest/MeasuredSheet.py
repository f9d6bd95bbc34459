# Writes with xlsxwriter the workbook argv[1]: a sheet of texts whose widths the import measures
# as it reads them; argv[2] "merged" adds a merged range.
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
ws = wb.add_worksheet()
ws.write_row(0, 0, ['name', 'w3', 'name', 'a longer header', '  x\ry  ', 'wide header'])
for i in range(1, 3000):
    ws.write_string(i, 0, 'w%d' % (i % 50))
    ws.write_string(i, 1, 'w%d' % ((i * 7) % 60) + 'mmmm' * (i == 2900))
    ws.write_string(i, 2, 'name' if i % 5 else 'a longer header')
    ws.write_number(i, 3, i * 1.25)
    if i % 11 == 0: ws.write_string(i, 4, '  padded\nline of text  ')
    ws.write_string(i, 5, 'z' if i % 100 else 'wide header')
    # The widest of its column, first read in another column below the first row.
    ws.write_string(i, 6, 'w20mmmm' if i == 2950 else 'mmmmm')
if len(sys.argv) > 2 and sys.argv[2] == 'merged':
    ws.merge_range('B5:C6', 'merged')
wb.close()
