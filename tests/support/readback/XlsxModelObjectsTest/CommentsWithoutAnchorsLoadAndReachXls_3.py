# Run by tests/engine/xlsx/XlsxModelObjectsTest.cpp.
import openpyxl,sys;s=openpyxl.load_workbook(sys.argv[1]).active;[print(c.coordinate,c.comment.text) for r in s.iter_rows() for c in r if c.comment]
