# Writes with xlsxwriter the workbook argv[1]: a sheet of some thousand rows (numbers, texts
# repeated down a column, dates, zeros and blanks with formats), and what the kind argv[2] names:
# "zeros hidden", "1904", "second sheet opens", "merged", "formula", "runs", "rows out of
# order" (the sheet's fifth row stored after its tenth), or "formula results" / "formula results
# 1904" (600 rows of formulas below, with number, text, date, Boolean, error and number-like text
# results as the file stores them, and some stale numbers, shown as the calculated ones or not).
import re
import sys
import zipfile

import xlsxwriter

kind = sys.argv[2] if len(sys.argv) > 2 else ''
wb = xlsxwriter.Workbook(sys.argv[1], {'date_1904': True} if kind in ('1904', 'formula results 1904') else {})
ws = wb.add_worksheet()
day = wb.add_format({'num_format': 'yyyy-mm-dd'})
two = wb.add_format({'num_format': '0.00'})
for i in range(3000):
    ws.write_number(i, 0, i * 1.5)
    ws.write_string(i, 1, 'item %d' % (i % 40))
    ws.write_number(i, 2, 40000 + i, day)
    ws.write_number(i, 3, 0 if i % 3 else -i, two)
    if i % 7 == 0: ws.write_blank(i, 4, None, two)
    if i % 11 == 0: ws.write_string(i, 5, '  padded\nline  ')
if kind == 'zeros hidden':
    ws.hide_zero()
elif kind == 'second sheet opens':
    ws2 = wb.add_worksheet()
    for i in range(900): ws2.write_string(i, 2, 'other %d' % i)
    ws2.activate()
elif kind == 'merged':
    ws.merge_range('B5:C6', 'merged')
elif kind == 'formula':
    ws.write_formula(2000, 6, '=A1+A2', None, 1.5)
elif kind == 'runs':
    ws.write_rich_string(1000, 6, 'a', wb.add_format({'bold': 1}), 'b')
elif kind in ('formula results', 'formula results 1904'):
    ws.write_string(3000, 1, '00123')
    for i in range(3001, 3600):
        r = i % 3000 + 1
        ws.write_formula(i, 0, '=A%d*2' % r, None, (r - 1) * 3.0)
        ws.write_formula(i, 1, '=B%d&"!"' % r, None, 'item %d!' % ((r - 1) % 40))
        ws.write_formula(i, 2, '=C%d+1' % r, day, 40001 + r - 1)
        ws.write_formula(i, 3, '=A%d>100' % r, None, (r - 1) * 1.5 > 100)
        ws.write_formula(i, 4, '=1/(A%d-A%d)' % (r, r), None, '#DIV/0!')
        ws.write_formula(i, 5, '=TEXT(A%d,"0")' % r, None, '%d' % round((r - 1) * 1.5))
        ws.write_formula(i, 6, '=D%d*3' % r, two, 0)
        # A stale result that mostly shows as the calculated one does (0.00).
        ws.write_formula(i, 7, '=A%d/100000' % r, two, 0.001)
elif kind not in ('', '1904', 'rows out of order'):
    sys.exit('no such kind: ' + kind)
wb.close()

if kind == 'rows out of order':
    src = zipfile.ZipFile(sys.argv[1]); items = [(i, src.read(i.filename)) for i in src.infolist()]; src.close()
    out = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
    for i, data in items:
        if i.filename == 'xl/worksheets/sheet1.xml':
            rows = re.findall(rb'<row r=.5. .*?</row>', data)
            data = data.replace(rows[0], b'', 1)
            end = data.index(b'</row>', data.index(b'<row r=' + b'\x2210\x22')) + 6
            data = data[:end] + rows[0] + data[end:]
        out.writestr(i, data)
    out.close()
