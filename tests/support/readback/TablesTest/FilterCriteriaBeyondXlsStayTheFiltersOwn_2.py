# Run by tests/engine/features/TablesTest.cpp, on LibreOffice's xlsx of the saved xls.
import sys,openpyxl
for ws in openpyxl.load_workbook(sys.argv[1]):
    print(ws.title,ws.auto_filter.ref,len(ws.auto_filter.filterColumn),[r for r in range(2,10) if ws.row_dimensions[r].hidden])
