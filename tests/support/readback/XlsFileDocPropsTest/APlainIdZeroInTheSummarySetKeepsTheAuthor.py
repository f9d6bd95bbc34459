# Run by tests/engine/xls/XlsFileDocPropsTest.cpp.
import openpyxl,sys;p=openpyxl.load_workbook(sys.argv[1]).properties;sys.stdout.buffer.write((p.creator+'|'+p.title).encode())
