#!/usr/bin/env bash
# Builds the libFuzzer targets with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, in build/fuzz) and runs each for a
# bounded time: the case-description loader and the whole path from a case
# file to a saved workbook.
#
#   bash scripts/fuzz.sh [SECONDS_PER_TARGET]   # default 30
#
# Each target starts from its seed corpus in tests/fuzz/corpus/ and keeps what
# it learns in build/fuzz/corpus/, so later runs go on from there. A finding
# stops the script with a non-zero status; the input that shows it is saved
# as build/fuzz/findings/<target>-crash-... (replay it with
# build/fuzz/bin/fuzz_<target> FILE).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
build=build/fuzz
cxx=${CASELIFT_FUZZ_CXX:-clang++-16}
cc=${CASELIFT_FUZZ_CC:-clang-16}
bash scripts/install-deps.sh build fuzz
command -v "$cxx" >/dev/null || { echo "fuzz.sh: $cxx не найден (пакеты clang-16 и libclang-rt-16-dev)" >&2; exit 1; }

cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCASELIFT_FUZZ=ON -DCASELIFT_SANITIZE=ON \
  -DCASELIFT_BUILD_GUI=OFF -DCASELIFT_BUILD_TESTS=OFF -DCASELIFT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j 2 --target fuzz_case_loader fuzz_case_to_workbook

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/findings"
for target in case_loader case_to_workbook; do
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  echo "=== fuzz_$target: $seconds s ==="
  log=$build/fuzz_$target.log
  status=0
  "$build/bin/fuzz_$target" "$corpus" "tests/fuzz/corpus/$target" \
    -dict=tests/fuzz/case.dict -max_total_time="$seconds" -max_len=16384 -timeout=20 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/findings/$target-" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 80 "$log"
    echo "fuzz.sh: fuzz_$target нашел ошибку; входные данные сохранены в $build/findings/ (журнал: $log)" >&2
    exit 1
  fi
  grep -E '^(#[0-9]+\s+(INITED|DONE)|Done |stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb))' "$log" || true
done
