# A workbook with formulas and stored results, one the formula would not give now, and no request
# to calculate on load (argv[1]).
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1]); ws = wb.add_worksheet()
ws.write('A1', 2); ws.write('A2', 3); ws.write_formula('A3', '=A1+A2', None, 7)
ws.write_formula('A4', '=CONCATENATE("x", A1)', None, 'x2')
wb.close()
import zipfile, shutil
src = zipfile.ZipFile(sys.argv[1]); items = [(i, src.read(i.filename)) for i in src.infolist()]; src.close()
out = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
for i, data in items:
    if i.filename == 'xl/workbook.xml': data = data.replace(b' fullCalcOnLoad="1"', b'')
    out.writestr(i, data)
out.close()
