#!/usr/bin/python3
"""Prints what another program reads from an xls file, for comparing two files.

xls_read_back.py xlrd FILE       sheet names and every cell as xlrd reads it
xls_read_back.py soffice FILE    LibreOffice's CSV of every sheet
xls_read_back.py ssconvert FILE  Gnumeric's CSV of every sheet
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile


def with_xlrd(path):
    import xlrd
    book = xlrd.open_workbook(path)
    for sheet in book.sheets():
        print("sheet %s %dx%d" % (sheet.name, sheet.nrows, sheet.ncols))
        for r in range(sheet.nrows):
            print("\t".join("%d:%r" % (c.ctype, c.value) for c in sheet.row(r)))


def print_csvs(folder):
    for name in sorted(glob.glob(os.path.join(folder, "*.csv"))):
        print("== " + os.path.basename(name))
        with open(name, encoding="utf-8", errors="replace") as f:
            sys.stdout.write(f.read())


def with_soffice(path, tmp):
    book = os.path.join(tmp, "book.xls")
    shutil.copy(path, book)
    out = os.path.join(tmp, "out")
    os.mkdir(out)
    subprocess.run(["soffice", "-env:UserInstallation=file://" + tmp + "/profile", "--headless",
                    "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                    "--outdir", out, book], check=True, capture_output=True, timeout=300)
    print_csvs(out)


def with_ssconvert(path, tmp):
    out = os.path.join(tmp, "out")
    os.mkdir(out)
    subprocess.run(["/usr/bin/ssconvert", "-S", path, os.path.join(out, "%n.csv")], check=True,
                   capture_output=True, timeout=300)
    print_csvs(out)


def main():
    tool, path = sys.argv[1], sys.argv[2]
    if tool == "xlrd":
        with_xlrd(path)
        return
    with tempfile.TemporaryDirectory() as tmp:
        (with_soffice if tool == "soffice" else with_ssconvert)(path, tmp)


main()
