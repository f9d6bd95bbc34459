# Workbooks openpyxl writes in the folder argv[1]: streamed.xlsx, and stored.xlsx with errors.
import sys, openpyxl
for name, errors in (('streamed', False), ('stored', True)):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(['Code', 'Word', 'Flag', 'Count', 'Odd'])
    for i in range(8000):
        odd = '#N/A' if errors and i % 100 == 7 else ('12/01/2024' if i % 2 else '1e5')
        ws.append(['%05d' % i, 'TRUE' if i % 2 else 'false', i % 3 == 0, i, odd])
    if errors:
        ws['E2'] = '=1+1'
        ws['E2'].data_type = 's'
        ws['E4'] = '#DIV/0!'
    wb.save(sys.argv[1] + '/' + name + '.xlsx')
print('ok')
