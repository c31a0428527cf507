#!/usr/bin/env bash
# Builds the export benchmark in the release preset and runs it. Arguments go
# to bench_export (e.g. --repeat 5, --sizes 200x50,2000x200, --keep DIR;
# --compare for the comparison of two cases against their stream workbooks;
# --balance for the material balance of a case against its stream workbook).
#
# bench/run.sh --windows [...] runs bench/windows.sh instead: the export
# through COM under Wine against both stand-in servers.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --windows ]; then
  shift
  exec bash bench/windows.sh "$@"
fi
cmake --preset default >/dev/null
cmake --build --preset default -j2 --target bench_export
exec build/default/bin/bench_export "$@"
