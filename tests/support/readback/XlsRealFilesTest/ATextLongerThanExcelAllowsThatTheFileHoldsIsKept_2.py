# Run by tests/engine/api/XlsRealFilesTest.cpp.
import sys, openpyxl; s = openpyxl.load_workbook(sys.argv[1]).worksheets[0]; print([len(s.cell(r, 1).value) for r in (1, 3)])
