# Run by tests/engine/model/XlsFileRoundTripKeepsTest.cpp.
import openpyxl,sys
for name, ref in (('sync.xlsx', 'C5'), ('far.xlsx', 'B70000')):
    wb = openpyxl.Workbook()
    wb.active['A1'] = 1
    wb.active.sheet_properties.syncRef = ref
    wb.active.sheet_properties.syncHorizontal = True
    wb.save(sys.argv[1] + '/' + name)
