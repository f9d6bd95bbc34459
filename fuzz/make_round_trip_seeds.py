#!/usr/bin/env python3
"""Regression inputs of the engine's own round trips and of the number-format parser, written by
openpyxl and xlsxwriter (run from the repository's root):

  corpus/xlsx_load/rows_far_apart.xlsx                 cells in rows 1 and 1000 only
  corpus/xlsx_save/number_format_300_characters.xlsx   a cell format longer than a workbook holds
  corpus/xlsx_save/shared_string_17000_runs.xlsx       one shared string of 17,000 runs (68,000 characters)
  corpus/xlsx_save/cell_at_last_row_and_column.xlsx    one cell at XFD1048576
  corpus/number_format/many_open_brackets              20,000 "[" (the parser once took quadratic time)
  corpus/number_format/many_commas_after_zero          "0" and 20,000 ","
"""
import re
import struct
import zipfile

import openpyxl
import xlsxwriter

book = openpyxl.Workbook()
book.active["A1"], book.active["A1000"] = 1, 2
book.save("fuzz/corpus/xlsx_load/rows_far_apart.xlsx")

book = openpyxl.Workbook()
book.active["A1"] = 1.5
book.active["A1"].number_format = "0.00" + '"x"' * 98
book.save("fuzz/corpus/xlsx_save/number_format_300_characters.xlsx")

book = openpyxl.Workbook()
book.active["XFD1048576"] = 1
book.save("fuzz/corpus/xlsx_save/cell_at_last_row_and_column.xlsx")

# xlsxwriter refuses a rich string over a cell's length: two runs, repeated in the part.
base = "/tmp/two_runs.xlsx"
book = xlsxwriter.Workbook(base)
book.add_worksheet().write_rich_string("A1", book.add_format({"bold": True}), "abcd", "efgh")
book.close()
with zipfile.ZipFile(base) as source, zipfile.ZipFile("fuzz/corpus/xlsx_save/shared_string_17000_runs.xlsx", "w",
                                                      zipfile.ZIP_DEFLATED) as target:
    for item in source.infolist():
        data = source.read(item.filename)
        if item.filename == "xl/sharedStrings.xml":
            xml = data.decode("utf-8")
            m = re.search(r"<si>(.*?)</si>", xml, re.S)
            data = (xml[:m.start()] + "<si>" + m.group(1) * 8500 + "</si>" + xml[m.end():]).encode("utf-8")
        target.writestr(item, data)


def number_format(name, text):
    # Option byte (ASCII formats), the value, the format as UTF-16.
    with open("fuzz/corpus/number_format/" + name, "wb") as out:
        out.write(bytes([0x40]) + struct.pack("<d", 1234.5) + text.encode("utf-16-le"))


number_format("many_open_brackets", "[" * 20000)
number_format("many_commas_after_zero", "0" + "," * 20000)
