# Run by tests/engine/features/TablesTest.cpp.
import openpyxl,sys
wb=openpyxl.load_workbook(sys.argv[1])
t=wb['Prices'].tables['Prices']
d=wb._differential_styles.dxf[t.tableColumns[1].dataDxfId]
print(d.numFmt.formatCode, d.font.b, d.fill)
print(wb['Prices']['C3'].value)
