#!/usr/bin/env bash
# The Windows build, tested under Wine.
#
# Cross-builds Caselift for 64-bit Windows with mingw-w64 (the window too,
# over Qt built for Windows from Debian's source) and runs its tests as
# Windows programs under Wine, through CTest (tests/windows/CMakeLists.txt
# lists them): the test suite with the stand-in simulator registered as the
# in-process COM server under "HYSYS.Application" in a private Wine prefix,
# the importer with nothing registered, the COM tests once more against the
# executable server, a VBScript macro run by Wine's own cscript, our client
# against Wine's own Scripting objects, caselift-report and the comparison
# against the Linux build's workbooks, Ctrl+C during a save,
# caselift-setup --install-only, and last the application as a user gets
# it: the release (zip and MSI) and the real window on an X display of its
# own. The prefixes and the registered servers are CTest fixtures, so any
# test can be run again alone: ctest --test-dir build-win -R NAME.
#
# The Windows builds of the third-party libraries (libxlsxwriter by
# scripts/build-libxlsxwriter.sh, GoogleTest, Qt by scripts/build-qt-windows.sh)
# are cached outside the work tree (scripts/cache.sh), each keyed by a digest
# of its inputs. The Linux programs it compares with are the default preset's
# (build/default, built here if need be). Everything else it makes stays in
# the build folder (build-win/, or $CASELIFT_WIN_BUILD), the Wine prefixes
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
# The build's own prefix, with a Wine server up for the whole run; the tests'
# other prefixes are their fixtures' (tests/windows/CMakeLists.txt). Every
# server is stopped at the end.
stage "Wine prefix"
wine_prefix=$build/wineprefix
unset DISPLAY WAYLAND_DISPLAY
bash "$root/tests/windows/wine-prefix.sh" start "$wine_prefix"
stop_servers() {
  local p
  for p in "$wine_prefix" "$build/wineprefix-executable" "$build/wineprefix-unregistered" "$build/app-check/prefix" \
           "$build/app-check/msi-prefix"; do
    bash "$root/tests/windows/wine-prefix.sh" stop "$p"
  done
}
trap stop_servers EXIT
wine_bin=/usr/lib/wine/wine64
[ -x "$wine_bin" ] || wine_bin=$(command -v wine64 || command -v wine)

# The emulator CTest runs the test programs with: Wine in the build's
# prefix, or in the one a test names.
runner=$build/wine-run.sh
cat >"$runner" <<EOF
#!/bin/sh
# Runs a Windows program under Wine in the build's private prefix, or in
# \$CASELIFT_WINEPREFIX.
export WINEPREFIX="\${CASELIFT_WINEPREFIX:-$wine_prefix}" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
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

# ----------------------------------------------------------------------- tests
# Every Windows test is a test of CTest, the prefixes and the registered
# servers their fixtures; the application as a user gets it (label "app":
# the release, new prefixes and the real window on an X display of its own)
# runs after the rest, alone on the machine's cores.
filter=()
# CASELIFT_WIN_OOP=0 leaves out the tests against the executable server.
[ "${CASELIFT_WIN_OOP:-1}" = 1 ] || filter=(-E '^executable\.')
stage "tests under Wine"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300 -LE app "${filter[@]}"

if [ "$win_gui" = 1 ]; then
  stage "the release and the window under Wine on Xvfb"
  ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300 -L app
fi

stage "done"
printf 'stage times:\n'
printf '%s\n' "${stage_times[@]}"
printf '%5ds  in all\n' "$SECONDS"
