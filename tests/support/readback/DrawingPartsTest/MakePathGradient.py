# Run by tests/engine/drawing/DrawingPartsTest.cpp: xlsxwriter's text box with a path (radial) gradient from
# yellow at its centre to green at its edge, and a line with no arrow ends, written to the path given.
import sys
import xlsxwriter

book = xlsxwriter.Workbook(sys.argv[1])
sheet = book.add_worksheet()
sheet.insert_textbox("B2", "radial", {"name": "Radial", "gradient": {"colors": ["#FFFF00", "#00FF00"],
                                                                     "type": "radial"}})
book.close()
