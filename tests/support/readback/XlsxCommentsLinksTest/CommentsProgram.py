# Run by tests/engine/xlsx/XlsxCommentsLinksTest.cpp.
# The comments of every sheet as openpyxl reads them: sheet, cell, author and text, one a line.
import sys, openpyxl
for ws in openpyxl.load_workbook(sys.argv[1]):
    for row in ws.iter_rows():
        for c in row:
            if c.comment: print(ws.title, c.coordinate, c.comment.author, repr(c.comment.text))
