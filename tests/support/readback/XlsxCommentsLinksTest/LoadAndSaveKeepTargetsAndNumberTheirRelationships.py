# Run by tests/engine/xlsx/XlsxCommentsLinksTest.cpp.
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])['Sheet1']
for row in ws.iter_rows():
    for c in row:
        if c.hyperlink: print(c.coordinate, c.hyperlink.target, c.hyperlink.location, c.hyperlink.tooltip)
