# Run by tests/engine/api/XlsRealFilesTest.cpp.
# The first sheet as LibreOffice's CSV shows it: rows of values joined by commas, read by xlrd or
# openpyxl as above.
import sys, warnings
warnings.simplefilter('ignore')
path = sys.argv[1]
def norm(v):
    if v is None: return ''
    if isinstance(v, bool): return str(int(v))
    if isinstance(v, (int, float)): return '%.10g' % v
    return str(v)
rows = []
if path.endswith('.xls'):
    import xlrd
    sheet = xlrd.open_workbook(path).sheet_by_index(0)
    print(repr(sheet.name))
    rows = [[norm(v) for v in sheet.row_values(r)] for r in range(sheet.nrows)]
else:
    import openpyxl
    sheet = openpyxl.load_workbook(path).worksheets[0]
    print(repr(sheet.title))
    rows = [[norm(v) for v in row] for row in sheet.iter_rows(values_only=True)]
for row in rows: print(','.join(row))
