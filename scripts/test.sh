#!/usr/bin/env bash
# The whole test suite from a fresh clone on Debian 12: installs the packages
# of the legs it runs (debian-packages/: build, tests and fuzz, and windows
# and release unless CASELIFT_SKIP_WINDOWS=1), checks the sources' format
# (scripts/check-format.sh), then builds and tests the
# normal build, the sanitizer build and (unless CASELIFT_SKIP_WINDOWS=1) the
# Windows build under Wine, and runs each fuzz target for a short bounded time
# (CASELIFT_FUZZ_SECONDS per target, default 30).
set -euo pipefail
cd "$(dirname "$0")/.."

windows=0
[ "${CASELIFT_SKIP_WINDOWS:-0}" != 1 ] && [ -f scripts/windows-test.sh ] && windows=1
lists=(build tests fuzz)
[ $windows = 1 ] && lists+=(windows release)
bash scripts/install-deps.sh "${lists[@]}"

echo "=== format: clang-format 14 over the sources ==="
bash scripts/check-format.sh

times=()
for preset in default asan; do
  echo "=== $preset: configure, build, test ==="
  start=$SECONDS
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j 2
  ctest --preset "$preset"
  times+=("$(printf '%5ds  %s' $((SECONDS - start)) "$preset")")
done

echo "=== fuzz: libFuzzer targets under ASan+UBSan ==="
bash scripts/fuzz.sh "${CASELIFT_FUZZ_SECONDS:-30}"

if [ $windows = 1 ]; then
  echo "=== windows: cross-build, test under Wine ==="
  start=$SECONDS
  bash scripts/windows-test.sh
  times+=("$(printf '%5ds  %s' $((SECONDS - start)) "windows")")
fi
printf '=== times ===\n'
printf '%s\n' "${times[@]}"
printf '%5ds  in all\n' "$SECONDS"
