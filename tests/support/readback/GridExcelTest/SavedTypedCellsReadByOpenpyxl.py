# Run by tests/bridge/GridExcelTest.cpp.
import sys, zipfile, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(' '.join(ws.cell(1, c).data_type for c in range(1, 5)), ws.cell(1, 3).is_date, ws.cell(1, 4).value)
print(sorted(str(r) for r in ws.merged_cells.ranges), ws.row_dimensions[4].height)
strings = zipfile.ZipFile(sys.argv[1]).read('xl/sharedStrings.xml').decode()
print('<b' in strings and '>x</t>' in strings)
