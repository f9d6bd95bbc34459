# The first sheet's frozen panes, merged ranges, page setup, margins and three cells as openpyxl
# reads them from argv[1].
import openpyxl,sys
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
m = ws.page_margins
print(ws.freeze_panes, [str(r) for r in ws.merged_cells.ranges], ws.page_setup.paperSize, ws.page_setup.orientation, m.left, m.top, m.right, m.bottom, m.header, m.footer, ws['A1'].value, ws['B1'].value, ws['C3'].value)
