# Run by tests/engine/api/XlsFileTablesTest.cpp.
import openpyxl,sys;t=openpyxl.load_workbook(sys.argv[1])['Data'].tables['Stock'];s=t.tableStyleInfo;print(t.ref,s.name,s.showRowStripes,[c.name for c in t.tableColumns],t.autoFilter is not None)
