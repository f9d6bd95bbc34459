# Run by tests/engine/features/TablesTest.cpp.
import openpyxl,sys
for ws in openpyxl.load_workbook(sys.argv[1]):
    fs=[t.autoFilter for t in ws.tables.values()]+[ws.auto_filter]
    for c in [c for f in fs for c in f.filterColumn]:
        print(ws.title,c.colId,c.filters.filter if c.filters else None,c.colorFilter.cellColor if c.colorFilter else None,c.iconFilter.iconSet if c.iconFilter else None)
