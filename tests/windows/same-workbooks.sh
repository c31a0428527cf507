#!/usr/bin/env bash
# Two workbooks agree: the independent reader (tests/tools/xlsx_dump.py) finds
# the same values, styles, widths, merges and frozen panes in both, and the
# sheet's XML and the styles are the same byte for byte. With --all, every
# sheet (with its formulas and stored results, autofilter and conditional
# formats) and the defined names are read, and every sheet's XML and the
# workbook's part are compared too.
#
#   same-workbooks.sh WHAT LINUX_BOOK WINDOWS_BOOK WORK_DIR [--all]
set -euo pipefail

what=$1 a=$2 b=$3 work=$4 all=${5:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
dump=$root/tests/tools/xlsx_dump.py
python=/usr/bin/python3

fail() { printf 'compare-report: %s\n' "$*" >&2; exit 1; }

# One part of a workbook (a zip archive), to standard output.
member() { "$python" "$root/tests/windows/host_tools.py" part "$1" "$2"; }
# The names of its parts, one a line.
members() { "$python" "$root/tests/windows/host_tools.py" parts "$1"; }

mkdir -p "$work"
[ -f "$b" ] || fail "$what: the Windows program wrote no file «$b»"
if ! diff <("$python" "$dump" "$a" $all) <("$python" "$dump" "$b" $all) >"$work/$what.diff"; then
  head -n 40 "$work/$what.diff" >&2
  fail "$what: the workbooks differ (see $work/$what.diff)"
fi
parts="xl/worksheets/sheet1.xml xl/styles.xml"
if [ "$all" = --all ]; then
  [ "$(members "$a")" = "$(members "$b")" ] || fail "$what: the workbooks have different parts"
  parts="$(members "$a" | grep -E '^xl/worksheets/sheet[0-9]+\.xml$|^xl/workbook\.xml$') xl/styles.xml"
fi
for part in $parts; do
  cmp -s <(member "$a" "$part") <(member "$b" "$part") || fail "$what: $part differs"
done
echo "$what: the Windows workbook equals the Linux one"
