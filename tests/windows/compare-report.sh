#!/usr/bin/env bash
# The Windows build's workbooks against the Linux build's, for one case: the
# stream data workbook of caselift-report and the report builder's workbook
# of examples_usage. The Windows programs run under Wine and write into a
# folder and a file name in Cyrillic with blanks; both workbooks are read back
# on this machine by the independent reader (tests/tools/xlsx_dump.py) and
# must agree in every value, style, width, merge and frozen pane, and the
# sheet's XML must be the same byte for byte.
#
#   compare-report.sh LINUX_BIN WINE_RUNNER WINDOWS_BIN CASE_JSON WORK_DIR [OPTION...]
#
# With OPTIONs (another report of caselift-report's, say), both programs
# run with them, examples_usage is left out and every sheet of the workbooks
# is compared (same-workbooks.sh --all).
set -euo pipefail

linux_bin=$1 runner=$2 windows_bin=$3 case_json=$4 work=$5
shift 5
options=("$@")
all=()
[ ${#options[@]} -eq 0 ] || all=(--all)
root=$(cd "$(dirname "$0")/../.." && pwd)

fail() { printf 'compare-report: %s\n' "$*" >&2; exit 1; }
winpath() { "$runner" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

rm -rf "$work"
linux_dir=$work/linux
windows_dir="$work/windows/Отчёты по потокам"
mkdir -p "$linux_dir" "$windows_dir"

# Compares two workbooks: the reader's dumps, then the sheet XML itself.
same_workbooks() { bash "$root/tests/windows/same-workbooks.sh" "$1" "$2" "$3" "$work" "${all[@]}"; }

# ---------------------------------------------------- caselift-report
"$linux_bin/caselift-report" "${options[@]}" "$case_json" -o "$linux_dir/gas_plant.xlsx" >"$work/linux-report.txt"
windows_book="$windows_dir/газовый завод — отчёт.xlsx"
"$runner" "$windows_bin/caselift-report.exe" "${options[@]}" "$(winpath "$case_json")" -o "$(winpath "$windows_book")" \
  >"$work/windows-report.txt" || fail "caselift-report under Wine failed: $(cat "$work/windows-report.txt")"
# The console shows the case summary in UTF-8, as on Linux.
title=$(/usr/bin/python3 "$root/tests/windows/host_tools.py" case-title "$case_json")
grep -qF "Название кейса: $title" "$work/windows-report.txt" || fail "caselift-report under Wine printed: $(cat "$work/windows-report.txt")"
same_workbooks caselift-report "$linux_dir/gas_plant.xlsx" "$windows_book"
# Only the workbook is left in the folder: no scratch or temporary files.
[ "$(ls -A "$windows_dir")" = "газовый завод — отчёт.xlsx" ] || fail "left in the folder: $(ls -A "$windows_dir")"

# ---------------------------------------------------- examples_usage
if [ ${#options[@]} -eq 0 ] && [ -x "$linux_bin/examples_usage" ] && [ -f "$windows_bin/examples_usage.exe" ]; then
  "$linux_bin/examples_usage" "$linux_dir/report.xlsx" "$case_json" >/dev/null
  "$runner" "$windows_bin/examples_usage.exe" "$(winpath "$windows_dir/report.xlsx")" "$(winpath "$case_json")" \
    >"$work/windows-usage.txt" || fail "examples_usage under Wine failed: $(cat "$work/windows-usage.txt")"
  same_workbooks examples_usage "$linux_dir/report.xlsx" "$windows_dir/report.xlsx"
fi
