# Run by tests/engine/features/TablesTest.cpp with NAME CSV pairs: what LibreOffice computes in cell T20 of
# the first sheet of each file (its csv), as "NAME value" lines.
import csv, sys
for name, path in zip(sys.argv[1::2], sys.argv[2::2]):
    rows = list(csv.reader(open(path, encoding='utf-8')))
    value = rows[19][19] if len(rows) > 19 and len(rows[19]) > 19 else ''
    print(name, value)
