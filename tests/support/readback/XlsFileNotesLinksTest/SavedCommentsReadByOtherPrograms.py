# Run by tests/engine/api/XlsFileNotesLinksTest.cpp.
import xlrd,sys;s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(0);print(sorted((k,v.text,v.author) for k,v in s.cell_note_map.items()))
