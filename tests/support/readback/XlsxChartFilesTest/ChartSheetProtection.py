# Run by tests/engine/features/XlsxChartFilesTest.cpp: each chart sheet's name with its protection as openpyxl reads
# it (what is protected: the chart, its objects).
import sys

import openpyxl

for sheet in openpyxl.load_workbook(sys.argv[1]).chartsheets:
    p = sheet.sheetProtection
    print(sheet.title, bool(p.content), bool(p.objects))
