# Run by tests/engine/features/ConditionalFormatListTest.cpp.
import xlsxwriter,sys; b=xlsxwriter.Workbook(sys.argv[1]); s=b.add_worksheet(); s.conditional_format('B3:C5', {'type':'formula','criteria':'=$B3>$A$1','format':b.add_format({'bold':1})}); s.conditional_format('D4:D6', {'type':'2_color_scale'}); b.close()
