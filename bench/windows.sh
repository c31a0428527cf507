#!/usr/bin/env bash
# The export through COM under Wine, against both stand-in servers, beside
# the Linux direct path. Needs the Windows build and its Wine prefix
# (scripts/windows-test.sh makes them). For each size a synthetic case is
# generated; then, each the best of --repeat runs (default 3):
#   linux       bench_export --child-export (the stand-in called directly)
#   in-process  bench_export_com.exe with caselift_comserver.dll registered
#   local       bench_export_com.exe with caselift-standin-server.exe registered
# and prints the wall time (constructor + export), the calls that reached
# the server (GetIDsOfNames, Invoke, GetTypeInfo, IEnumVARIANT::Next) and the
# ratio to the Linux time. The in-process DLL is registered again at the end.
#
#   bench/windows.sh [--repeat N] [--sizes 200x50,2000x200]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${CASELIFT_WIN_BUILD:-$root/build-win}
repeat=3
sizes=200x50,2000x200
while [ $# -gt 0 ]; do
  case $1 in
    --repeat) repeat=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    *) echo "usage: bench/windows.sh [--repeat N] [--sizes SxK,...]" >&2; exit 2 ;;
  esac
done
runner=$build/wine-run.sh
[ -x "$runner" ] || { echo "no Windows build in $build: run scripts/windows-test.sh first" >&2; exit 1; }
export LC_ALL=C.UTF-8
export WINEPREFIX=$build/wineprefix

# The Linux side and the Windows program.
cmake --preset default >/dev/null
cmake --build --preset default -j2 --target bench_export >/dev/null
cmake -S "$root" -B "$build" -DCASELIFT_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target bench_export_com caselift_comserver caselift-standin-server >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/caselift-bench-win.XXXXXX")
wineserver -p >/dev/null 2>&1 </dev/null || true
server_dll=$(winepath -w "$build/bin/caselift_comserver.dll" 2>/dev/null)
server_exe=$build/bin/caselift-standin-server.exe
cleanup() {
  "$runner" "$server_exe" /UnregServer >/dev/null 2>&1 || true
  "$runner" regsvr32 /s "$server_dll" >/dev/null 2>&1 || true
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

register() {
  if [ "$1" = in-process ]; then
    "$runner" "$server_exe" /UnregServer >/dev/null 2>&1 || true
    "$runner" regsvr32 /s "$server_dll"
  else
    "$runner" regsvr32 /u /s "$server_dll"
    "$runner" "$server_exe" /RegServer
  fi
}

best() { sort -g | head -n 1; }
count() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

printf '%-9s %-10s %9s %9s %9s %9s %9s %7s\n' size server "wall ms" GetIDs Invoke GetType Next "×linux"
IFS=, read -r -a size_list <<<"$sizes"
for size in "${size_list[@]}"; do
  s=${size%x*} k=${size#*x}
  case_json=$work/case_$size.json
  /usr/bin/python3 "$root/bench/gen_case.py" "$s" "$k" -o "$case_json"
  linux=$(for _ in $(seq "$repeat"); do
    "$root/build/default/bin/bench_export" --child-export "$case_json" "$work/linux.xlsx" | awk '{ print $1 + $2 }'
  done | best)
  printf '%-9s %-10s %9.0f\n' "$size" linux "$linux"
  for server in in-process local; do
    register "$server"
    counts=$work/counts.txt
    times=$work/times.txt
    : >"$times"
    for _ in $(seq "$repeat"); do
      rm -f "$counts"
      CASELIFT_STANDIN_COUNTS=$(winepath -w "$counts" 2>/dev/null) \
        "$runner" "$build/bin/bench_export_com.exe" "$(winepath -w "$case_json" 2>/dev/null)" \
        "$(winepath -w "$work/windows.xlsx" 2>/dev/null)" | awk '{ print $1 + $2 }' >>"$times"
      # The executable server writes its counts as it ends, just after its client.
      for _ in $(seq 100); do [ -f "$counts" ] && break; sleep 0.1; done
    done
    wall=$(best <"$times")
    printf '%-9s %-10s %9.0f %9s %9s %9s %9s %7.2f\n' "$size" "$server" "$wall" \
      "$(count GetIDsOfNames "$counts")" "$(count Invoke "$counts")" "$(count GetTypeInfo "$counts")" \
      "$(count Next "$counts")" "$(awk -v a="$wall" -v b="$linux" 'BEGIN { print a / b }')"
  done
done
