# Run by tests/engine/features/ConditionalFormatListTest.cpp.
import xlsxwriter,sys; b=xlsxwriter.Workbook(sys.argv[1]); s=b.add_worksheet(); s.conditional_format('B2:C5', {'type':'text','criteria':'containing','value':'abc','format':b.add_format({'bold':1})}); b.close()
