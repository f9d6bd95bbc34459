# Run by tests/engine/api/ReferencesKeptWholeTest.cpp.
import sys, xlsxwriter
book = xlsxwriter.Workbook(sys.argv[1])
sheet = book.add_worksheet('Data')
sheet.write('A1', 'one\ntwo\nthree', book.add_format({'text_wrap': True}))
sheet.write('C1', 'one')
book.close()
