# Run by tests/engine/features/ConditionalFormatFilesTest.cpp.
import openpyxl,sys,zipfile
ws=openpyxl.load_workbook(sys.argv[1])['Dates']
print(sorted(r.formula[0] for cf in ws.conditional_formatting for r in cf.rules))
print(b'x14:conditionalFormatting' in zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml'))
