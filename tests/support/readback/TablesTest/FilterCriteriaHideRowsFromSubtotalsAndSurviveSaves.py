# Run by tests/engine/features/TablesTest.cpp.
import subprocess,sys,tempfile,openpyxl
d=tempfile.mkdtemp()
subprocess.run(['soffice','-env:UserInstallation=file://'+d+'/p','--headless','--convert-to','xlsx','--outdir',d,sys.argv[1]],capture_output=True)
sys.argv=['',d+'/filtered.xlsx','sheet']
import openpyxl,sys
for ws in openpyxl.load_workbook(sys.argv[1]):
    fs=[t.autoFilter for t in ws.tables.values()] if len(sys.argv)<3 else [ws.auto_filter]
    for f in fs:
        for c in f.filterColumn:
            d=[ws.title,c.colId]
            if c.filters: d+=['values',c.filters.filter,c.filters.blank]
            if c.customFilters: d+=['custom',bool(c.customFilters._and),[(x.operator or 'equal',x.val) for x in c.customFilters.customFilter]]
            if c.top10: d+=['top10',c.top10.top,c.top10.percent,c.top10.val]
            if c.dynamicFilter: d+=['dynamic',c.dynamicFilter.type,c.dynamicFilter.val]
            print(*d)
