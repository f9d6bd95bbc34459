# Run by tests/engine/features/TablesTest.cpp.
# The criteria of each filter, as openpyxl reads them from a table's filter, or with "sheet" from a
# sheet's filter.
import sys,openpyxl
path,options=sys.argv[1],sys.argv[2:]
for ws in openpyxl.load_workbook(path):
    fs=[ws.auto_filter] if 'sheet' in options else [t.autoFilter for t in ws.tables.values()]
    for f in fs:
        for c in f.filterColumn:
            d=[ws.title,c.colId]
            if c.filters: d+=['values',c.filters.filter,c.filters.blank]
            if c.customFilters: d+=['custom',bool(c.customFilters._and),[(x.operator or 'equal',x.val) for x in c.customFilters.customFilter]]
            if c.top10: d+=['top10',c.top10.top,c.top10.percent,c.top10.val]
            if c.dynamicFilter: d+=['dynamic',c.dynamicFilter.type,c.dynamicFilter.val]
            print(*d)
