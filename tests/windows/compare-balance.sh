#!/usr/bin/env bash
# The Windows build's material balance against the Linux build's:
# caselift-report --balance on a case with a template, under Wine into a
# Cyrillic folder and file name with blanks, and natively. Both are read back
# on this machine by the independent reader and must agree sheet by sheet,
# and every sheet's XML must be the same byte for byte; the console says the
# same about the case (the paths aside).
#
#   compare-balance.sh LINUX_BIN WINE_RUNNER WINDOWS_BIN CASE_JSON TEMPLATE_JSON WORK_DIR
set -euo pipefail

linux_bin=$1 runner=$2 windows_bin=$3 case_json=$4 template=$5 work=$6
root=$(cd "$(dirname "$0")/../.." && pwd)

fail() { printf 'compare-balance: %s\n' "$*" >&2; exit 1; }
winpath() { "$runner" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

rm -rf "$work"
linux_dir=$work/linux
windows_dir="$work/windows/Материальный баланс"
mkdir -p "$linux_dir" "$windows_dir"

"$linux_bin/caselift-report" --balance "$case_json" -t "$template" -o "$linux_dir/balance.xlsx" \
  >"$work/linux.txt" || fail "caselift-report --balance failed: $(cat "$work/linux.txt")"
windows_book="$windows_dir/баланс установки — проект.xlsx"
status=0
"$runner" "$windows_bin/caselift-report.exe" --balance "$(winpath "$case_json")" -t "$(winpath "$template")" \
  -o "$(winpath "$windows_book")" >"$work/windows.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "caselift-report.exe --balance gave status $status: $(cat "$work/windows.txt")"
# Every line but those that name a path, as on Linux.
diff <(grep -vE '^(Кейс|Книга баланса записана):' "$work/linux.txt") \
  <(tr -d '\r' <"$work/windows.txt" | grep -vE '^(Кейс|Книга баланса записана):') >&2 \
  || fail "the console's account of the case is not the Linux one"
grep -qF "Книга баланса записана:" "$work/windows.txt" || fail "caselift-report.exe printed: $(cat "$work/windows.txt")"
bash "$root/tests/windows/same-workbooks.sh" caselift-report-balance "$linux_dir/balance.xlsx" "$windows_book" \
  "$work" --all
# Only the workbook is left in the folder: no scratch or temporary files.
[ "$(ls -A "$windows_dir")" = "баланс установки — проект.xlsx" ] || fail "left in the folder: $(ls -A "$windows_dir")"
