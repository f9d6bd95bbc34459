# make SOURCE: a workbook openpyxl writes whose first column has a number format of 300 zeros
# (longer than a workbook holds) and whose second has "0.00".
# read XLSX XLS: the values openpyxl and xlrd read back, and each cell's number format.
import sys

if sys.argv[1] == "make":
    import openpyxl

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(["Amount", "Price"])
    ws.append([1234.5, 7])
    for c, code in ((1, "0." + "0" * 300), (2, "0.00")):
        ws.cell(2, c).number_format = code
    wb.save(sys.argv[2])
else:
    import openpyxl
    import xlrd

    ws = openpyxl.load_workbook(sys.argv[2]).active
    print([[c.value for c in row] for row in ws.iter_rows()], [ws.cell(2, c).number_format for c in (1, 2)])
    book = xlrd.open_workbook(sys.argv[3], formatting_info=True)
    sheet = book.sheet_by_index(0)
    codes = []
    for c in (0, 1):
        key = book.xf_list[sheet.cell_xf_index(1, c)].format_key
        codes.append(book.format_map[key].format_str if key in book.format_map else "missing %d" % key)
    print([sheet.row_values(r) for r in range(sheet.nrows)], codes)
