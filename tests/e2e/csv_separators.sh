#!/usr/bin/env bash
# CSV files of one column whose texts hold "-", "@", "+", "&" or "#" open as one column, every
# text whole; a title line over a table, and lines that agree on "-" or "|", still split. The
# files are written by Python's csv module, opened through the driver, and each tab is compared
# with what Python's csv reader reads in the file (the comma for the one-column files, the
# table's own separator for the others).
set -u
drive="$1/sorvelin-drive"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'EOF' || exit 1
import csv, os, sys
out = sys.argv[1]
files = {
    "emails": ([["Email"], ["john@example.com"], ["ann.lee@mail.example.org"]], ","),
    "amounts": ([["Amount"], ["-12.50"], ["12.50"], ["+3"], ["-0.01"]], ","),
    "codes": ([["Code"], ["MOF-18HFN1-MS0W"], ["ABC-1-2"]], ","),
    "ampersand": ([["Name"], ["&"], ["R&D"]], ","),
    "errors": ([["#DIV/0!"], ["#NAME?"], ["#VALUE!"]], ","),
    "dates": ([["2021-01-01"], ["2021-01-01 10:10:10"], ["10:10:10"]], ","),
    "hyphens": ([["a", "b", "c"], ["x", "y", "z"]], "-"),
    "pipes": ([["a", "b-c"], ["d", "e-f"]], "|"),
}
for name, (rows, sep) in files.items():
    with open(os.path.join(out, name + ".csv"), "w", newline="") as f:
        csv.writer(f, delimiter=sep, lineterminator="\r\n").writerows(rows)
# A title line over a table separated by ";".
with open(os.path.join(out, "titled.csv"), "w", newline="") as f:
    f.write("Sales report 2021-01-01\r\n")
    csv.writer(f, delimiter=";", lineterminator="\r\n").writerows([["a", "b", "c"], ["1", "2", "3"]])
# What Python reads, as the driver dumps a tab: cells joined by TAB, short rows filled.
for name in list(files) + ["titled"]:
    sep = files.get(name, (None, ";"))[1]
    with open(os.path.join(out, name + ".csv"), newline="") as f:
        rows = list(csv.reader(f, delimiter=sep))
    width = max(len(r) for r in rows)
    with open(os.path.join(out, name + ".want"), "w") as f:
        for r in rows:
            f.write("\t".join(r + [""] * (width - len(r))) + "\n")
EOF
fail=0
for want in "$work"/*.want; do
    name=$(basename "$want" .want)
    got=$(printf 'open %s\ndump in 0\n' "$work/$name.csv" | "$drive" 2>&1 | grep -v '^message: Files are loaded$')
    if [ "$got" != "$(cat "$want")" ]; then
        printf 'FAIL %s\n--- got\n%s\n--- wanted\n%s\n' "$name" "$got" "$(cat "$want")"
        fail=1
    fi
done
exit $fail
