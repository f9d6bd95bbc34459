# Run by tests/engine/features/TablesTest.cpp.
import openpyxl,sys
wb=openpyxl.load_workbook(sys.argv[1])
s=set()
for ws in wb:
    for p in ws._pivots:
        w=p.cache.cacheSource.worksheetSource
        s.add((w.sheet,w.ref))
print(sorted(s))
