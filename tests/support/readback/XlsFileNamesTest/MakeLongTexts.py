# Run by tests/engine/model/XlsFileNamesTest.cpp: writes (openpyxl) a workbook whose defined name
# "Long" has a menu text of 256 characters, help of 400, status of 300 and a comment of 500, beside
# "Short" with texts of a few characters.
import sys
import openpyxl
from openpyxl.workbook.defined_name import DefinedName

book = openpyxl.Workbook()
book.active.title = "Data"
book.active["A1"] = 1
book.defined_names.append(DefinedName("Long", attr_text="Data!$A$1", customMenu="m" * 255 + "M",
                                      help="help " * 80, statusBar="s" * 299 + "\u00e9", comment="c" * 500))
book.defined_names.append(DefinedName("Short", attr_text="Data!$A$1:$A$2", customMenu="Menu",
                                      description="Sum", help="Help", statusBar="Ok"))
book.save(sys.argv[1])
