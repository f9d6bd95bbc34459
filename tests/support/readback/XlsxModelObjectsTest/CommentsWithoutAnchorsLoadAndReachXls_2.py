# Run by tests/engine/xlsx/XlsxModelObjectsTest.cpp.
import xlrd,sys;s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(0);[print(k,m.text,m.author) for k,m in sorted(s.cell_note_map.items())]
