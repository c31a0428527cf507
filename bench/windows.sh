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
# ratio to the Linux time, and the client process's CPU time (user + system,
# the best of the runs; steadier than wall time on a shared machine) with its
# ratio. The in-process DLL is registered again at the end.
#
# The executable server runs only the sizes of --local-sizes (default
# 200x50): under Wine every cross-process round trip costs milliseconds, and
# 2000x200 makes well over a million of them. Its counts at a size it does
# not run equal the in-process ones: the same adapter counts the same calls.
#
#   bench/windows.sh [--repeat N] [--sizes 200x50,2000x200] [--local-sizes 200x50]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${CASELIFT_WIN_BUILD:-$root/build-win}
repeat=3
sizes=200x50,2000x200
local_sizes=200x50
while [ $# -gt 0 ]; do
  case $1 in
    --repeat) repeat=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --local-sizes) local_sizes=$2; shift 2 ;;
    *) echo "usage: bench/windows.sh [--repeat N] [--sizes SxK,...] [--local-sizes SxK,...]" >&2; exit 2 ;;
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
# timed FILE COMMAND...: runs the command, appending its user + system CPU
# seconds to FILE; its output passes through.
timed() {
  local file=$1
  shift
  /usr/bin/time -f '%U %S' -o "$work/cpu.txt" "$@"
  awk '{ print $1 + $2 }' "$work/cpu.txt" >>"$file"
}

printf '%-9s %-10s %9s %7s %9s %9s %9s %7s %7s %7s\n' size server "wall ms" "cpu s" GetIDs Invoke GetType Next \
  "×linux" "cpu×"
IFS=, read -r -a size_list <<<"$sizes"
for size in "${size_list[@]}"; do
  s=${size%x*} k=${size#*x}
  case_json=$work/case_$size.json
  /usr/bin/python3 "$root/bench/gen_case.py" "$s" "$k" -o "$case_json"
  : >"$work/linux_cpu.txt"
  linux=$(for _ in $(seq "$repeat"); do
    timed "$work/linux_cpu.txt" "$root/build/default/bin/bench_export" --child-export "$case_json" "$work/linux.xlsx" |
      awk '{ print $1 + $2 }'
  done | best)
  linux_cpu=$(best <"$work/linux_cpu.txt")
  printf '%-9s %-10s %9.0f %7.2f\n' "$size" linux "$linux" "$linux_cpu"
  servers=in-process
  [[ ",$local_sizes," == *",$size,"* ]] && servers="in-process local"
  for server in $servers; do
    register "$server"
    counts=$work/counts.txt
    times=$work/times.txt
    cpu=$work/cpu_$server.txt
    : >"$times"
    : >"$cpu"
    for _ in $(seq "$repeat"); do
      rm -f "$counts"
      CASELIFT_STANDIN_COUNTS=$(winepath -w "$counts" 2>/dev/null) \
        timed "$cpu" "$runner" "$build/bin/bench_export_com.exe" "$(winepath -w "$case_json" 2>/dev/null)" \
        "$(winepath -w "$work/windows.xlsx" 2>/dev/null)" | awk '{ print $1 + $2 }' >>"$times"
      # The executable server writes its counts as it ends, just after its client.
      for _ in $(seq 100); do [ -f "$counts" ] && break; sleep 0.1; done
    done
    wall=$(best <"$times")
    client_cpu=$(best <"$cpu")
    printf '%-9s %-10s %9.0f %7.2f %9s %9s %9s %9s %7.2f %7.2f\n' "$size" "$server" "$wall" "$client_cpu" \
      "$(count GetIDsOfNames "$counts")" "$(count Invoke "$counts")" "$(count GetTypeInfo "$counts")" \
      "$(count Next "$counts")" "$(awk -v a="$wall" -v b="$linux" 'BEGIN { print a / b }')" \
      "$(awk -v a="$client_cpu" -v b="$linux_cpu" 'BEGIN { print a / b }')"
  done
done
