# Run by tests/engine/model/XlsFileNamesTest.cpp: each defined name of an xlsx as openpyxl reads it,
# one a line: the name, its formula, and the length and SHA-1 (first 8 digits) of each of its texts.
import hashlib, sys
import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
for name in sorted(book.defined_names.definedName, key=lambda n: n.name):
    texts = []
    for field in ("customMenu", "description", "help", "statusBar", "comment"):
        value = getattr(name, field) or ""
        texts.append("%s=%d:%s" % (field, len(value), hashlib.sha1(value.encode("utf-8")).hexdigest()[:8]))
    print(name.name, name.attr_text, *texts)
