# Run by tests/bridge/GridExcelTest.cpp.
import sys, datetime, openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904
formats = ['dd/mm/yyyy', 'yyyy-mm-dd hh:mm', '#,##0.00', '0.0%', '0.0']
for name, mac in (('d1900', False), ('d1904', True)):
    wb = openpyxl.Workbook()
    if mac: wb.epoch = CALENDAR_MAC_1904
    ws = wb.active
    ws.append(['Day', 'Logged', 'Amount', 'Share', 'Rounded'])
    for i in range(7000):
        ws.append([datetime.datetime(2024, 1, 1) + datetime.timedelta(days=i % 40),
                   datetime.datetime(2024, 1, 15, 14, 30) + datetime.timedelta(minutes=i), 1234567.891 + i,
                   (i % 8) / 8, 1.2345 + i])
        for c in range(5): ws.cell(i + 2, c + 1).number_format = formats[c]
    wb.save(sys.argv[1] + '/' + name + '.xlsx')
print('ok')
