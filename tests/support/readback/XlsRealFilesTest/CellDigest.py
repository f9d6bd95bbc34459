# Run by tests/engine/api/XlsRealFilesTest.cpp.
# Every non-empty cell of every sheet as "sheet,row,col=value" (numbers to 10 significant digits,
# dates as serial numbers, booleans as 1 and 0, errors as their text), read by xlrd from an xls and
# by openpyxl from an xlsx; printed as the count of cells and a digest of them all.
import sys, hashlib, warnings
warnings.simplefilter('ignore')
path = sys.argv[1]
cells = []
def norm(v):
    if isinstance(v, bool): return str(int(v))
    if isinstance(v, (int, float)): return '%.10g' % v
    return str(v)
if path.endswith('.xls'):
    import xlrd, os
    book = xlrd.open_workbook(path, logfile=open(os.devnull, 'w'))
    for s, sheet in enumerate(book.sheets()):
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                if cell.ctype in (0, 6): continue
                v = xlrd.error_text_from_code[cell.value] if cell.ctype == 5 else cell.value
                if v == '': continue
                cells.append('%d,%d,%d=%s' % (s, r, c, norm(v)))
else:
    import openpyxl, datetime
    from openpyxl.utils.datetime import to_excel
    book = openpyxl.load_workbook(path)
    for s, sheet in enumerate(book.worksheets):
        for row in sheet.iter_rows():
            for cell in row:
                v = cell.value
                if v is None or v == '': continue
                if isinstance(v, (datetime.datetime, datetime.date, datetime.time)): v = to_excel(v)
                cells.append('%d,%d,%d=%s' % (s, cell.row - 1, cell.column - 1, norm(v)))
print(len(cells), hashlib.md5('\n'.join(sorted(cells)).encode()).hexdigest())
