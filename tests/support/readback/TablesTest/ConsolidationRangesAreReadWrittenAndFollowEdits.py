# Run by tests/engine/features/TablesTest.cpp.
import openpyxl,sys
wb=openpyxl.load_workbook(sys.argv[1])
s=set()
for ws in wb:
    for p in ws._pivots:
        c=p.cache.cacheSource.consolidation
        if c is not None:
            s.add(tuple((r.i1,r.sheet,r.ref) for r in c.rangeSets))
print(sorted(s))
