# Run by tests/engine/xlsx/XlsxShapesTest.cpp.
import sys,openpyxl; openpyxl.load_workbook(sys.argv[1])
