# Run by tests/engine/api/XlsFileSheetsRangesTest.cpp.
import openpyxl,sys
ws=openpyxl.load_workbook(sys.argv[1])['Other']
print([(c.coordinate,c.value) for r in ws.iter_rows() for c in r if c.value])
print([c.coordinate for r in ws.iter_rows() for c in r if c.comment])
