#!/usr/bin/env python3
"""Writes the open/merge/export benchmark's input: FILES CSV files of ROWS data rows
by 10 columns (with a header row), about 75 MB for the default 20 x 50,000.

usage: make_open_merge_data.py DIR [FILES] [ROWS]
"""
import csv
import os
import random
import sys

FIRST = ["Ann", "Bob", "Cyril", "Dora", "Emil", "Fanny", "Gus", "Hanna", "Ivo", "Jana", "Karl", "Lea"]
LAST = ["Smith", "Moreau", "Novak", "Rossi", "Kowalczyk", "Andersson", "Dubois", "Fischer", "Silva", "Horvat"]
CITY = ["Paris", "Bergen", "Zagreb", "Lisbon", "Munich", "Vienna", "Geneva", "Turin", "Porto", "Seville"]
STATUS = ["open", "paid", "closed", "sent"]
HEADER = ["id", "first", "last", "city", "code", "qty", "price", "status", "day", "note"]


def main():
    out = sys.argv[1]
    files = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    rows = int(sys.argv[3]) if len(sys.argv) > 3 else 50000
    os.makedirs(out, exist_ok=True)
    rnd = random.Random(7)
    for n in range(files):
        with open(os.path.join(out, "part%02d.csv" % n), "w", newline="") as f:
            w = csv.writer(f)
            w.writerow(HEADER)
            for i in range(rows):
                note = ""
                k = rnd.random()
                if k < 0.05:
                    note = "late, call"  # quoted: holds the separator
                elif k < 0.5:
                    note = "checked twice"
                w.writerow([
                    n * rows + i + 1,
                    rnd.choice(FIRST),
                    rnd.choice(LAST),
                    rnd.choice(CITY),
                    "PRD-%05d" % rnd.randrange(100000),
                    rnd.randrange(1, 10000),
                    "%.2f" % (rnd.random() * 5000),
                    rnd.choice(STATUS),
                    "2024-%02d-%02d" % (rnd.randrange(1, 13), rnd.randrange(1, 29)),
                    note,
                ])


if __name__ == "__main__":
    main()
