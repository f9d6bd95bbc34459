# "link ROW COL URL" for each hyperlink xlrd reads from the first sheet of the xls argv[1] (0-based cells).
import sys, xlrd; s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0); print('\n'.join(sorted('link %d %d %s' % (h.frowx, h.fcolx, h.url_or_path) for h in s.hyperlink_list)))
