#!/usr/bin/env bash
# The COM tests once more with the stand-in served as the real simulator is:
# by an executable COM server (LocalServer32) in a process of its own, so
# that every call crosses processes through COM's marshalling. Registers
# caselift-standin-server.exe in place of the in-process DLL, runs the
# importer's COM tests (those only the executable server can show among
# them: busy, gone mid-export, round trips, what reports leave in the
# server, from caselift-report and from the window) and the VBScript macro
# one at a time, since each test starts a server of its own, then
# caselift-report against the Linux workbook; the DLL is registered again
# however it ends.
#
# Each step is bounded (a test by CTest's timeout, the comparison by
# `timeout`), and one that fails is run once more, saying so, before the
# stage fails: a program Wine did not start shows as such a failure, a real
# fault fails twice.
#
#   out-of-process.sh WINDOWS_BUILD WINE_RUNNER LINUX_BIN CASE_JSON
set -euo pipefail

build=$1 runner=$2 linux_bin=$3 case_json=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$build/bin

fail() { printf 'out-of-process: %s\n' "$*" >&2; exit 1; }

server_dll=$(winepath -w "$bin/caselift_comserver.dll" 2>/dev/null)
server_exe=$bin/caselift-standin-server.exe
restore() {
  "$runner" "$server_exe" /UnregServer || true
  "$runner" regsvr32 /s "$server_dll" || printf 'out-of-process: registering %s again failed\n' "$server_dll" >&2
}
"$runner" regsvr32 /u /s "$server_dll" || fail "regsvr32 /u $server_dll failed"
trap restore EXIT
"$runner" "$server_exe" /RegServer || fail "$server_exe /RegServer failed"
echo "registered $server_exe"

tests='^(ThroughCom|OutOfProcess|OutOfProcessWindow|ComServer|VisualBasicMacro)\.'
if ! ctest --test-dir "$build" -j 1 --output-on-failure --timeout 120 -R "$tests"; then
  failed=$(cut -d: -f2 "$build/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | paste -sd ' ' -)
  printf 'out-of-process: RETRY once after a failure of: %s\n' "${failed:-?}"
  ctest --test-dir "$build" -j 1 --output-on-failure --timeout 120 -R "$tests" --rerun-failed ||
    fail "failed twice: ${failed:-?}"
fi

compare=(bash "$root/tests/windows/compare-report.sh" "$linux_bin" "$runner" "$bin" "$case_json"
         "$build/report-check-local-server")
if ! timeout 300 "${compare[@]}"; then
  printf 'out-of-process: RETRY once after a failure of the caselift-report comparison\n'
  timeout 300 "${compare[@]}" || fail "the caselift-report comparison failed twice"
fi
