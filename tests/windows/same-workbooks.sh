#!/usr/bin/env bash
# Two workbooks agree: the independent reader (tests/tools/xlsx_dump.py) finds
# the same values, styles, widths, merges and frozen panes in both, and the
# sheet's XML and the styles are the same byte for byte.
#
#   same-workbooks.sh WHAT LINUX_BOOK WINDOWS_BOOK WORK_DIR
set -euo pipefail

what=$1 a=$2 b=$3 work=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
dump=$root/tests/tools/xlsx_dump.py
python=/usr/bin/python3

fail() { printf 'compare-report: %s\n' "$*" >&2; exit 1; }

# One part of a workbook (a zip archive), to standard output.
member() { "$python" -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' "$1" "$2"; }

mkdir -p "$work"
[ -f "$b" ] || fail "$what: the Windows program wrote no file «$b»"
if ! diff <("$python" "$dump" "$a") <("$python" "$dump" "$b") >"$work/$what.diff"; then
  head -n 40 "$work/$what.diff" >&2
  fail "$what: the workbooks differ (see $work/$what.diff)"
fi
for part in xl/worksheets/sheet1.xml xl/styles.xml; do
  cmp -s <(member "$a" "$part") <(member "$b" "$part") || fail "$what: $part differs"
done
echo "$what: the Windows workbook equals the Linux one"
