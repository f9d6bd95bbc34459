# Run by tests/engine/api/LinkedWorkbooksTest.cpp.
import openpyxl,sys;print(openpyxl.load_workbook(sys.argv[1],data_only=True)['Refs']['E3'].value)
