"""Prints what Python's csv reader reads in each CSV file named in the list file (one path a line).

For each file: "file<TAB>PATH<TAB>ROWS", then "ROW<TAB>COL<TAB>TEXT" for each cell that is not empty
once its leading spaces are dropped. Line breaks inside a cell (CR LF, CR, LF or a vertical tab) print as "\\n", a TAB
as "\\t", a backslash as "\\\\". Text is UTF-8 when it decodes so, else Windows-1252.
"""
import csv
import io
import sys


def escaped(text):
    # The grid reads a vertical tab as a line break.
    text = text.replace("\r\n", "\n").replace("\r", "\n").replace("\x0b", "\n")
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def main():
    with open(sys.argv[1], encoding="utf-8") as listing:
        paths = [line.rstrip("\n") for line in listing if line.strip()]
    out = sys.stdout
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        try:
            text = data.decode("utf-8-sig")
        except UnicodeDecodeError:
            text = data.decode("cp1252", errors="replace")
        rows = list(csv.reader(io.StringIO(text, newline="")))
        out.write("file\t%s\t%d\n" % (path, len(rows)))
        for r, row in enumerate(rows):
            for c, cell in enumerate(row):
                cell = cell.lstrip(" ")
                if cell:
                    out.write("%d\t%d\t%s\n" % (r, c, escaped(cell)))


if __name__ == "__main__":
    main()
