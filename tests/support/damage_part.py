"""Copies a workbook package with one part damaged: the first match of a regular expression in
the part replaced (bytes, Python's re syntax), every other part as it was.

    damage_part.py SOURCE TARGET PART PATTERN REPLACEMENT
"""
import re
import sys
import zipfile


def main(source, target, part, pattern, replacement):
    with zipfile.ZipFile(source) as src, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            data = src.read(info.filename)
            if info.filename == part:
                data, count = re.subn(pattern.encode(), replacement.encode(), data, count=1, flags=re.S)
                if count != 1:
                    sys.exit("no match in " + part)
            dst.writestr(info, data)


if __name__ == "__main__":
    main(*sys.argv[1:6])
