"""What xlrd reads of the hyperlinks of an xls file: one line per link of the
first sheet: first row, first column, last row, last column, type,
url_or_path, desc, textmark, quicktip (fields separated by '|')."""
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1])
for link in book.sheet_by_index(0).hyperlink_list:
    print("|".join(str(x) for x in (link.frowx, link.fcolx, link.lrowx, link.lcolx, link.type,
                                      link.url_or_path, link.desc, link.textmark, link.quicktip)))
