# The first sheet's title, B1 and A1's link as openpyxl reads them from argv[1].
import openpyxl,sys
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
print(ws.title, ws['B1'].value, ws['A1'].hyperlink.target)
