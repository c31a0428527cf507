#!/usr/bin/env bash
# The Windows build's comparison workbook against the Linux build's:
# caselift-report --compare on a base case and a changed case, under Wine
# into a Cyrillic folder and file name with blanks, and natively. Both are
# read back on this machine by the independent reader and must agree sheet
# by sheet, and every sheet's XML must be the same byte for byte. The time
# of the comparison, shown on «Сводка», is fixed for both runs through
# SOURCE_DATE_EPOCH; otherwise each run shows its own.
#
#   compare-comparison.sh LINUX_BIN WINE_RUNNER WINDOWS_BIN BASE_JSON CASE_JSON WORK_DIR
set -euo pipefail

linux_bin=$1 runner=$2 windows_bin=$3 base=$4 case_json=$5 work=$6
root=$(cd "$(dirname "$0")/../.." && pwd)

fail() { printf 'compare-comparison: %s\n' "$*" >&2; exit 1; }
winpath() { "$runner" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

rm -rf "$work"
linux_dir=$work/linux
windows_dir="$work/windows/Сравнение кейсов"
mkdir -p "$linux_dir" "$windows_dir"
export SOURCE_DATE_EPOCH=1735725600

"$linux_bin/caselift-report" --compare "$base" "$case_json" -o "$linux_dir/comparison.xlsx" \
  >"$work/linux.txt" || fail "caselift-report --compare failed: $(cat "$work/linux.txt")"
windows_book="$windows_dir/базовый и измененный — сравнение.xlsx"
status=0
"$runner" "$windows_bin/caselift-report.exe" --compare "$(winpath "$base")" "$(winpath "$case_json")" \
  -o "$(winpath "$windows_book")" --check >"$work/windows.txt" 2>&1 || status=$?
# The examples differ: --check says so.
[ "$status" -eq 3 ] || fail "caselift-report.exe --compare --check gave status $status: $(cat "$work/windows.txt")"
grep -qF "Книга сравнения записана:" "$work/windows.txt" || fail "caselift-report.exe printed: $(cat "$work/windows.txt")"
# The console under Wine says what differs as on Linux (the paths aside, and
# the line ends a Windows console gets).
diff <(grep -E '^  ' "$work/linux.txt") <(tr -d '\r' <"$work/windows.txt" | grep -E '^  ') >&2 \
  || fail "the console's account of the differences is not the Linux one"
bash "$root/tests/windows/same-workbooks.sh" caselift-report-compare "$linux_dir/comparison.xlsx" "$windows_book" \
  "$work" --all
# Only the workbook is left in the folder: no scratch or temporary files.
[ "$(ls -A "$windows_dir")" = "базовый и измененный — сравнение.xlsx" ] || fail "left in the folder: $(ls -A "$windows_dir")"
