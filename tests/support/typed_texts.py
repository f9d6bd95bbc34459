#!/usr/bin/python3
"""Checks what Save Excel made of texts a CSV file held, read back with openpyxl (xlsx) or xlrd (xls).

    typed_texts.py table SAVED LOCALE CSV       a table of texts and notes (Text,Note): a text whose note
                                                is "date" or "time" is a date with a date format,
                                                every other text stays the text
    typed_texts.py cells SAVED CSV LOCALE       every cell of the CSV (all its rows) is in the saved
                                                sheet in its place: the text, the number it types to,
                                                a Boolean, or a date only where the text is written
                                                as a date
    typed_texts.py corpus-texts CORPUS OUT      writes every text cell holding a digit of the corpus
                                                workbooks to OUT-1.csv (one column) and OUT-2.csv
                                                (the text and a label)

LOCALE is en_US or en_GB. The rule of what a user writes as a date is restated here on its own:
numbers joined by one date separator ("/" or "-"; a day and a month of two digits at most, a year
of up to four), a month name with its day or year (spaces and commas around it), a time with ":"
or AM/PM, a date and a time side by side, a day name before a date. An operator, a bare space
between numbers or a "." makes no date in these locales.
"""
import csv
import datetime
import os
import re
import signal
import sys
import warnings

MONTHS = ("january february march april may june july august september october november december "
          "jan feb mar apr may jun jul aug sep oct nov dec").split()
DAYS = "sunday monday tuesday wednesday thursday friday saturday sun mon tue wed thu fri sat".split()
_MONTH = "(?:" + "|".join(MONTHS) + ")"
_TIME = r"(?:\d+:\d+(?::\d+(?:\.\d+)?)?(?:\s*(?:am|pm))?|\d+\s*(?:am|pm))"
_NUMERIC = r"\d+([/-])\d+(?:\1\d+)?"
_PART = rf"(?:\d+|{_MONTH})"
_GAP = r"(?:[/-]|[\s,]+)"
_NAMED = rf"{_PART}{_GAP}{_PART}(?:{_GAP}{_PART})?"
_DAY = "(?:" + "|".join(DAYS) + ")"


def _shapes(date):
    return re.compile(rf"(?:{_DAY}[\s,]+)?{date}(?:(?:T|[\s,]+){_TIME})?|{_TIME}(?:[\s,]+{date})?", re.IGNORECASE)


_WITH_NUMBERS, _WITH_MONTH, _TIME_ALONE = _shapes(_NUMERIC), _shapes(_NAMED), re.compile(_TIME, re.IGNORECASE)


def numbers_of_a_date(t):
    """The numbers of a date are a day, a month and a year: two digits at most, but for one year
    of up to four (first where there are two numbers). "1-5988" and "561-41-01111" are codes."""
    m = re.match(_NUMERIC, t)
    if not m:
        return True
    parts = re.split(r"[/-]", m.group(0))
    long = [p for p in parts if len(p) > 2]
    if len(long) > 1 or any(len(p) > 4 for p in parts):
        return False
    return not long or len(parts) == 3 or len(parts[0]) > 2


def written_as_date(text):
    t = text.strip()
    months = sum(1 for w in re.findall(r"[A-Za-z]+", t) if w.lower() in MONTHS)
    if _TIME_ALONE.fullmatch(t) or _WITH_NUMBERS.fullmatch(t):
        return months == 0 and numbers_of_a_date(t)
    return months == 1 and bool(_WITH_MONTH.fullmatch(t))


def number_of(text):
    """The number a text stands for in an English locale, or None."""
    t = text.strip().replace("\u00a0", " ")
    negative = t.startswith("(") and t.endswith(")")
    if negative:
        t = t[1:-1].strip()
    percent = t.endswith("%") or t.startswith("%")
    t = t.strip("%").strip()
    for symbol in ("$", "\u00a3", "\u20ac"):
        t = t.replace(symbol, "")
    t = t.replace(",", "").replace(" ", "")
    try:
        v = float(t)
    except ValueError:
        return None
    if percent:
        v /= 100
    return -v if negative else v


def unescape(text):
    """openpyxl leaves the escapes of characters XML cannot hold (_x000D_) as they are stored."""
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


def read_sheet(name):
    """The first sheet's cells by row: (kind, value, is_date_format) with kind s, n, b, d, f, e or ''."""
    rows = []
    if name.endswith(".xls"):
        import xlrd
        book = xlrd.open_workbook(name, formatting_info=True)
        sh = book.sheet_by_index(0)
        for r in range(sh.nrows):
            row = []
            for c in range(sh.ncols):
                cell = sh.cell(r, c)
                fmt = book.format_map[book.xf_list[cell.xf_index].format_key]
                is_date = fmt.type == xlrd.formatting.FDT
                if cell.ctype == xlrd.XL_CELL_TEXT:
                    row.append(("s", cell.value, is_date))
                elif cell.ctype == xlrd.XL_CELL_DATE or (cell.ctype == xlrd.XL_CELL_NUMBER and is_date):
                    row.append(("d", cell.value, True))
                elif cell.ctype == xlrd.XL_CELL_NUMBER:
                    row.append(("n", cell.value, False))
                elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                    row.append(("b", bool(cell.value), False))
                elif cell.ctype == xlrd.XL_CELL_ERROR:
                    row.append(("e", cell.value, False))
                else:
                    row.append(("", None, False))
            rows.append(row)
        return rows
    import openpyxl
    for row in openpyxl.load_workbook(name).active.iter_rows():
        out = []
        for c in row:
            v = c.value
            if v is None:
                out.append(("", None, False))
            elif c.data_type == "f":
                out.append(("f", v, False))
            elif isinstance(v, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
                out.append(("d", v, c.is_date))
            elif isinstance(v, bool):
                out.append(("b", v, False))
            elif isinstance(v, (int, float)):
                out.append(("n", float(v), c.is_date))
            elif c.data_type == "e":
                out.append(("e", v, False))
            else:
                out.append(("s", unescape(v), False))
        rows.append(out)
    return rows


def lines(text):
    return text.replace("\r\n", "\n").replace("\r", "\n")


def judge(text, cell):
    """None when the saved cell is what the text may become, else what is wrong."""
    kind, value, _ = cell
    # The CSV reader drops the leading spaces of a field out of quotes.
    want = lines(text.lstrip(" "))
    if kind == "":
        return None if want == "" else "lost"
    if kind == "s":
        return None if lines(value) in (want, lines(text)) else f"became the text {value!r}"
    if kind == "f":
        # A text that begins with "=" is typed as a formula where it parses as one; its text is
        # then the formula's own.
        return None if want.startswith("=") else f"became the formula {value!r}"
    if kind == "d":
        return None if written_as_date(want) else f"became the date {value!r}"
    if kind == "b":
        return None if want.strip().upper() == ("TRUE" if value else "FALSE") else f"became {value!r}"
    if kind == "n":
        n = number_of(want)
        if n is not None and abs(n - value) <= 1e-9 * max(1.0, abs(n)):
            return None
        return f"became the number {value!r}"
    return f"became the error {value!r}"


def check_table(saved, locale, source):
    rows = read_sheet(saved)
    with open(source, newline="", encoding="utf-8") as f:
        table = list(csv.reader(f))
    problems = []
    for i, (text, note) in enumerate(table[1:], start=1):
        kind, value, is_date = rows[i][0] if i < len(rows) and rows[i] else ("", None, False)
        if note in ("date", "time"):
            if kind != "d" or not is_date:
                problems.append(f"{text!r} ({note}) saved as {kind} {value!r} under {locale}")
        elif kind != "s" or value != text:
            problems.append(f"{text!r} ({note}) saved as {kind} {value!r} under {locale}")
    return problems


def check_cells(saved, source, locale):
    rows = read_sheet(saved)
    with open(source, newline="", encoding="utf-8") as f:
        table = list(csv.reader(f))
    problems = []
    for r, row in enumerate(table):
        got = rows[r] if r < len(rows) else []
        for c, text in enumerate(row):
            cell = got[c] if c < len(got) else ("", None, False)
            problem = judge(text, cell)
            if problem:
                problems.append(f"row {r + 1} column {c + 1}: {text!r} {problem} under {locale}")
        for c in range(len(row), len(got)):
            if got[c][0]:
                problems.append(f"row {r + 1} column {c + 1}: a cell the CSV does not hold: {got[c][1]!r}")
    for r in range(len(table), len(rows)):
        if any(k for k, _, _ in rows[r]):
            problems.append(f"row {r + 1}: a row the CSV does not hold")
    return problems


class _Late(Exception):
    pass


def corpus_texts(corpus, out):
    """Text cells holding a digit, each workbook read for at most 10 seconds."""
    import openpyxl
    import xlrd
    warnings.filterwarnings("ignore")

    def late(*_):
        raise _Late()

    signal.signal(signal.SIGALRM, late)
    texts = []
    for name in sorted(os.listdir(corpus)):
        path = os.path.join(corpus, name)
        low = name.lower()
        found = []
        signal.alarm(10)
        try:
            if low.endswith((".xlsx", ".xlsm")):
                for ws in openpyxl.load_workbook(path, read_only=True).worksheets:
                    for row in ws.iter_rows(values_only=True):
                        found += [unescape(v) for v in row if isinstance(v, str) and re.search(r"\d", v)]
            elif low.endswith(".xls"):
                with open(os.devnull, "w") as quiet:
                    book = xlrd.open_workbook(path, on_demand=True, logfile=quiet)
                    for i in range(book.nsheets):
                        sh = book.sheet_by_index(i)
                        for r in range(sh.nrows):
                            found += [c.value for c in sh.row(r)
                                      if c.ctype == xlrd.XL_CELL_TEXT and re.search(r"\d", c.value)]
        except Exception:  # a workbook the readers refuse or that takes too long adds what was read
            pass
        signal.alarm(0)
        texts += found
    # A text the CSV reader cannot give back as it was is left out: one that begins with spaces
    # only (they are dropped) stays in, compared without them.
    texts = [t for t in texts if t.strip() and "\x00" not in t]
    with open(out + "-1.csv", "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\r\n")
        w.writerow(["Text"])
        w.writerows([t] for t in texts)
    with open(out + "-2.csv", "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\r\n")
        w.writerow(["Text", "Label"])
        w.writerows([t, f"row {i}"] for i, t in enumerate(texts, start=1))
    print(len(texts))


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    kind = sys.argv[1]
    if kind == "corpus-texts":
        corpus_texts(sys.argv[2], sys.argv[3])
        return 0
    if kind == "table":
        problems = check_table(sys.argv[2], sys.argv[3], sys.argv[4])
    elif kind == "cells":
        problems = check_cells(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        raise SystemExit(__doc__)
    for p in problems[:40]:
        print(p)
    if len(problems) > 40:
        print(f"... {len(problems)} in all")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
