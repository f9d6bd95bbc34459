"""Copies a workbook package with one part damaged: the first match of a regular expression in
the part replaced (bytes, Python's re syntax), every other part as it was. An empty PART damages
the file's own bytes, for a file that is no package (a compound file): the replacement then has
to keep the file's length, so that every sector stays where it was.

    damage_part.py SOURCE TARGET PART PATTERN REPLACEMENT
"""
import re
import sys
import zipfile


def damage(data, where, pattern, replacement):
    data, count = re.subn(pattern.encode(), replacement.encode(), data, count=1, flags=re.S)
    if count != 1:
        sys.exit("no match in " + where)
    return data


def main(source, target, part, pattern, replacement):
    if not part:
        with open(source, "rb") as src:
            data = src.read()
        damaged = damage(data, source, pattern, replacement)
        if len(damaged) != len(data):
            sys.exit("the replacement changes the length of " + source)
        with open(target, "wb") as dst:
            dst.write(damaged)
        return
    with zipfile.ZipFile(source) as src, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            data = src.read(info.filename)
            if info.filename == part:
                data = damage(data, part, pattern, replacement)
            dst.writestr(info, data)


if __name__ == "__main__":
    main(*sys.argv[1:6])
