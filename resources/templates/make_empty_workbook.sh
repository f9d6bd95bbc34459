#!/usr/bin/env bash
# Makes EmptyWorkbook.xls, the workbook new sheets and files start from: one
# empty worksheet, written once by LibreOffice as BIFF8 from an empty text file.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/EmptyWorkbook.csv"
soffice --headless -env:UserInstallation=file://"$work"/profile \
    --convert-to xls:"MS Excel 97" --outdir "$work" "$work/EmptyWorkbook.csv" >/dev/null
cp "$work/EmptyWorkbook.xls" EmptyWorkbook.xls
