# Run by tests/engine/features/TablesTest.cpp.
import openpyxl,sys
t=openpyxl.load_workbook(sys.argv[1])['Orders'].tables['Orders']
s=t.sortState
print(t.ref,s.ref if s else None,[(c.ref,c.descending) for c in s.sortCondition] if s else None)
