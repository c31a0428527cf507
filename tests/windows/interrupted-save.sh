#!/usr/bin/env bash
# Ctrl+C while caselift-report.exe saves, under Wine: the program ends, the
# older workbook is as it was and no temporary file is left. Wine hands a
# SIGINT to the program as its console's Ctrl+C, so the program's console
# handler runs on a thread of its own while the save goes on, and the file
# being written is held open without sharing (it cannot be deleted by name).
#
#   interrupted-save.sh WINE_RUNNER WINDOWS_BIN WORK_DIR
set -euo pipefail

runner=$1 bin=$2 work=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
fail() { printf 'interrupted-save: %s\n' "$*" >&2; exit 1; }
winpath() { "$runner" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
# The process that runs the Windows program NAME started as PID (Wine may run
# it in a child of the process it was started with).
program_process() {
  local pid=$1 name=$2 child
  if ps -o args= -p "$pid" | grep -qF "$name"; then echo "$pid"; return 0; fi
  for child in $(ps -o pid= --ppid "$pid"); do program_process "$child" "$name" && return 0; done
  return 1
}
temporaries() { find "$work" -maxdepth 1 -name '*.tmp'; }

rm -rf "$work"
mkdir -p "$work"
book="$work/книга потоков.xlsx"
older="прежняя книга"
# Cases whose workbooks take longer and longer to write, until one save is
# caught in the middle.
for size in "400 150" "1000 200" "2000 200"; do
  read -r streams components <<<"$size"
  /usr/bin/python3 "$root/bench/gen_case.py" "$streams" "$components" -o "$work/case.json"
  printf '%s' "$older" >"$book"
  "$runner" "$bin/caselift-report.exe" "$(winpath "$work/case.json")" -o "$(winpath "$book")" \
    >"$work/out.txt" 2>&1 &
  started=$!
  caught=0
  for ((i = 0; i < 6000; i++)); do
    if [ -n "$(temporaries)" ]; then caught=1; break; fi
    kill -0 "$started" 2>/dev/null || break
    sleep 0.02
  done
  if [ $caught = 1 ] && pid=$(program_process "$started" caselift-report.exe); then
    kill -INT "$pid"
  fi
  status=0
  wait "$started" || status=$?
  if [ "$(cat "$book")" != "$older" ]; then
    [ $status -eq 0 ] || fail "caselift-report.exe failed: $(cat "$work/out.txt")"
    echo "a ${streams}x${components} workbook was written before Ctrl+C: trying a larger one"
    continue
  fi
  # (Wine does not pass the status of a Ctrl+C ending on to the shell.)
  ! grep -q "Книга записана" "$work/out.txt" || fail "caselift-report.exe reported its workbook as written"
  ! grep -q "Ошибка" "$work/out.txt" || fail "the save failed before Ctrl+C: $(cat "$work/out.txt")"
  # The system removes the file as the process's last handle closes.
  for ((i = 0; i < 50; i++)); do [ -z "$(temporaries)" ] && break; sleep 0.1; done
  [ -z "$(temporaries)" ] || fail "Ctrl+C during a save left $(temporaries)"
  [ "$(ls -A "$work" | grep -v '^case.json$\|^out.txt$')" = "книга потоков.xlsx" ] \
    || fail "left in the folder: $(ls -A "$work")"
  echo "Ctrl+C during the save of a ${streams}x${components} workbook: the older workbook stays, no temporary file"
  exit 0
done
fail "no save was caught in the middle"
