# Run by tests/engine/model/XlsFileSheetModelTest.cpp.
import openpyxl,sys;s=openpyxl.load_workbook(sys.argv[1]).active;print(*[s.cell(r,1).font.u for r in range(1,6)])
