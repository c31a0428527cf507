#!/usr/bin/env bash
# The Windows build, tested under Wine.
#
# Cross-builds Caselift for 64-bit Windows with mingw-w64 (the window too,
# over Qt built for Windows from Debian's source), registers the stand-in simulator as an in-process COM server
# under "HYSYS.Application" in a private Wine prefix, and runs as Windows
# programs: the test suite (among it a VBScript macro run by Wine's own
# cscript, and our client against Wine's own Scripting objects),
# caselift-report on the bundled example case (its workbook compared with the
# Linux build's) and comparing the two example cases (likewise),
# caselift-setup --install-only, and the importer with the simulator not
# registered; then the COM tests, the macro and caselift-report again against
# the executable server.
#
# The Windows builds of the third-party libraries (libxlsxwriter by
# scripts/build-libxlsxwriter.sh, GoogleTest, Qt by scripts/build-qt-windows.sh)
# are cached outside the work tree (scripts/cache.sh), each keyed by a digest
# of its inputs. The Linux programs it compares with are the default preset's
# (build/default, built here if need be). Everything else it makes stays in
# the build folder (build-win/, or $CASELIFT_WIN_BUILD), the Wine prefix
# among it. Reruns reuse what is there. Needs no display and no input.
# Prints how long each stage took.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${CASELIFT_WIN_BUILD:-$root/build-win}
jobs=${CASELIFT_JOBS:-2}
third=$build/third_party
prefix=$third/prefix
toolchain=$root/cmake/mingw-w64-x86_64.cmake
triple=x86_64-w64-mingw32
bin=$build/bin

# Cyrillic file names pass through Wine and winepath in the locale's encoding.
export LC_ALL=C.UTF-8

# Each stage's time, printed as it ends and all together at the end.
stage_name="" stage_start=$SECONDS stage_times=()
stage() {
  if [ -n "$stage_name" ]; then
    stage_times+=("$(printf '%5ds  %s' $((SECONDS - stage_start)) "$stage_name")")
    printf '(%s: %ds)\n' "$stage_name" $((SECONDS - stage_start))
  fi
  stage_name=$* stage_start=$SECONDS
  printf '\n=== windows: %s ===\n' "$*"
}
fail() { printf 'windows-test: %s\n' "$*" >&2; exit 1; }

# -------------------------------------------------------------------- packages
stage "Debian packages"
bash "$root/scripts/install-deps.sh" build tests windows release
for tool in $triple-g++-posix wine cmake ninja dpkg-source /usr/bin/python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done
mkdir -p "$third" "$prefix"

# ---------------------------------------------------------------- libxlsxwriter
# The Linux build's library: Debian's source with our patches, as a DLL.
stage "libxlsxwriter for Windows"
lxw_prefix=$(bash "$root/scripts/build-libxlsxwriter.sh" windows | tail -n 1)
[ -f "$lxw_prefix/bin/libxlsxwriter.dll" ] || fail "no libxlsxwriter for Windows in «$lxw_prefix»"

# ------------------------------------------------------------------ GoogleTest
source "$root/scripts/cache.sh"
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
gtest_key="$gtest_version $(cache_digest "$toolchain") $($triple-g++-posix --version | head -n 1)"
stage "GoogleTest $gtest_version for Windows"
if cache_claim googletest-win "$gtest_key"; then
  echo "cached in $cached"
else
  rm -rf "$cached" "$cached.build"
  cmake -S /usr/src/googletest -B "$cached.build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$cached" -DBUILD_GMOCK=ON >/dev/null
  cmake --build "$cached.build" -j "$jobs" >/dev/null
  cmake --install "$cached.build" >/dev/null
  cache_complete "$gtest_key"
  rm -rf "$cached.build"
  echo "installed into $cached"
fi
gtest_prefix=$cached

# ------------------------------------------------------------------------- Qt
# The window's leg: Qt for Windows, the window and the release
# (CASELIFT_WIN_GUI=0 leaves it out). The longest stage on a fresh machine;
# cached the same way by its script.
win_gui=${CASELIFT_WIN_GUI:-1}
win_prefixes="$prefix;$lxw_prefix;$gtest_prefix"
if [ "$win_gui" = 1 ]; then
  stage "Qt 5 for Windows"
  qt_prefix=$(bash "$root/scripts/build-qt-windows.sh" | tail -n 1)
  [ -f "$qt_prefix/bin/Qt5Widgets.dll" ] || fail "no Qt for Windows in «$qt_prefix»"
  win_prefixes="$win_prefixes;$qt_prefix"
fi

# nlohmann-json and cxxopts are headers only: Debian's headers and package
# files, copied so that the cross build finds them without looking into
# /usr/include.
mkdir -p "$prefix/include" "$prefix/share/cmake" "$prefix/lib/cmake"
rm -rf "$prefix/include/nlohmann" "$prefix/share/cmake/nlohmann_json" "$prefix/lib/cmake/cxxopts"
cp -a /usr/include/nlohmann "$prefix/include/"  # -a keeps the times: no needless rebuilds
cp -a /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
cp -a /usr/include/cxxopts.hpp "$prefix/include/"
cp -a /usr/lib/cmake/cxxopts "$prefix/lib/cmake/"

# ------------------------------------------------------------------- Wine prefix
stage "Wine prefix"
export WINEPREFIX=$build/wineprefix
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installers: nothing here needs them, and they would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# The 64-bit loader itself: Debian's wine wrapper only adds a warning about
# the 32-bit half, which nothing here needs.
wine_bin=/usr/lib/wine/wine64
[ -x "$wine_bin" ] || wine_bin=$(command -v wine64 || command -v wine)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine_bin" wineboot -i >/dev/null 2>&1 </dev/null || true
  wineserver -w
  [ -f "$WINEPREFIX/system.reg" ] || fail "wineboot did not create $WINEPREFIX"
  # No display here: Wine's null graphics driver instead of X11.
  "$wine_bin" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 </dev/null
  wineserver -w
  echo "created $WINEPREFIX"
else
  echo "reusing $WINEPREFIX"
fi
# One Wine server for every program of this run, stopped at the end. Wine's
# own background programs are started here, detached from any output: they
# outlive the program that starts them, and would otherwise hold its output
# pipe open (CTest would wait for them).
wineserver -p >/dev/null 2>&1 </dev/null || true  # 2: one is running already
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
"$wine_bin" wineboot >/dev/null 2>&1 </dev/null

# The emulator CTest runs the test programs with: Wine in this prefix.
runner=$build/wine-run.sh
cat >"$runner" <<EOF
#!/bin/sh
# Runs a Windows program under Wine in the build's private prefix.
export WINEPREFIX='$WINEPREFIX' WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
# Wine reads the arguments in the locale's encoding: UTF-8, for Cyrillic names.
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
exec '$wine_bin' "\$@"
EOF
chmod +x "$runner"

# ------------------------------------------------------------- Linux programs
# What the Windows programs are compared with: the default preset's Linux
# programs (scripts/test.sh has built them), also from the tests under Wine.
stage "the Linux programs to compare with"
host=$root/build/default
[ -f "$host/CMakeCache.txt" ] || (cd "$root" && cmake --preset default >/dev/null)
cmake --build "$host" -j "$jobs" --target caselift-report caselift_standin examples_usage stream_data_json >/dev/null
echo "in $host/bin"

# ---------------------------------------------------------------- cross build
stage "configure and build for Windows"
# Optimised as the Linux default build is, without its debug information
# (much quicker to compile and link with MinGW).
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCASELIFT_WIN_PREFIX="$win_prefixes" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCASELIFT_WERROR=ON \
  -DCASELIFT_BUILD_GUI=$([ "$win_gui" = 1 ] && echo ON || echo OFF) -DCASELIFT_BUILD_BENCH=OFF \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$runner" -DCASELIFT_LINUX_BIN="$host/bin" \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build "$build" -j "$jobs"

# The build has put beside the programs what they need at run time (the
# MinGW runtime, libxlsxwriter, Qt with its plugins and translations), as in
# the release folder (cmake/windows_runtime.cmake), so every program and
# test starts from there.

# ------------------------------------------------------------ COM registration
stage "register the stand-in simulator as HYSYS.Application"
server_dll=$(winepath -w "$bin/caselift_comserver.dll" 2>/dev/null)
"$runner" regsvr32 /s "$server_dll" || fail "regsvr32 $server_dll failed"
echo "registered $server_dll"

# ----------------------------------------------------------------------- tests
stage "tests under Wine"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300

stage "the importer without a registered simulator"
"$runner" regsvr32 /u /s "$server_dll" || fail "regsvr32 /u failed"
status=0
CASELIFT_EXPECT_UNREGISTERED=1 "$runner" "$bin/windows_unregistered_test.exe" || status=$?
"$runner" regsvr32 /s "$server_dll" || fail "registering again failed"
[ $status -eq 0 ] || fail "the unregistered test failed"

# ------------------------------------------------- caselift-report vs Linux
stage "caselift-report under Wine against the Linux build"
bash "$root/tests/windows/compare-report.sh" "$host/bin" "$runner" "$bin" \
  "$root/examples/cases/gas_plant.json" "$build/report-check"
# Numbers at the edges (17 digits, exponents, -0, the largest double), whose
# text both builds make with the same routine.
bash "$root/tests/windows/compare-report.sh" "$host/bin" "$runner" "$bin" \
  "$root/tests/fixtures/cases/number_texts.json" "$build/report-check-numbers"
# The comparison of the two examples, its workbook of several sheets with
# formulas, conditional formats and a defined name.
bash "$root/tests/windows/compare-comparison.sh" "$host/bin" "$runner" "$bin" "$root/examples/cases/gas_plant.json" \
  "$root/examples/cases/gas_plant_rich_feed.json" "$build/comparison-check"
# A comparison at the edges: office arithmetic's approximate subtraction,
# overflowing Δ and Δ %, a huge relative change, titles with line feeds and a
# component's name at the text limit.
bash "$root/tests/windows/compare-comparison.sh" "$host/bin" "$runner" "$bin" \
  "$root/tests/fixtures/cases/comparison_edges.json" "$root/tests/fixtures/cases/comparison_edges_changed.json" \
  "$build/comparison-check-edges"
# The material balance of the example through its template, laid out on
# pages, and of the rich-feed case (a stream not solved, members missing)
# through the default template.
bash "$root/tests/windows/compare-balance.sh" "$host/bin" "$runner" "$bin" "$root/examples/cases/gas_plant.json" \
  "$root/examples/templates/gas_plant_balance.json" "$build/balance-check"
bash "$root/tests/windows/compare-balance.sh" "$host/bin" "$runner" "$bin" \
  "$root/examples/cases/gas_plant_rich_feed.json" "$root/examples/templates/balance.json" "$build/balance-check-rich"

stage "Ctrl+C during a save under Wine"
bash "$root/tests/windows/interrupted-save.sh" "$runner" "$bin" "$build/interrupted-save"

# ------------------------------------------------ the executable COM server
# CASELIFT_WIN_OOP=0 leaves this stage out.
if [ "${CASELIFT_WIN_OOP:-1}" = 1 ]; then
  stage "the COM tests and caselift-report against the executable server"
  bash "$root/tests/windows/out-of-process.sh" "$build" "$runner" "$host/bin" "$root/examples/cases/gas_plant.json"
fi

# --------------------------------------------------------------- caselift-setup
stage "caselift-setup --install-only under Wine"
bash "$root/tests/windows/check-setup.sh" "$runner" "$bin/caselift-setup.exe" "$build/setup-check"

# ---------------------------------------- the application as a user gets it
# The release, a clean prefix, the real window on Xvfb (its own script).
if [ "$win_gui" = 1 ]; then
  stage "the release and the window under Wine on Xvfb"
  bash "$root/scripts/windows-app-test.sh" "$build" "$host/bin"
fi

stage "done"
printf 'stage times:\n'
printf '%s\n' "${stage_times[@]}"
printf '%5ds  in all\n' "$SECONDS"
