#!/usr/bin/env bash
# The Windows build, tested under Wine.
#
# Cross-builds Caselift for 64-bit Windows with mingw-w64 (everything but the
# Qt window), registers the stand-in simulator as an in-process COM server
# under "HYSYS.Application" in a private Wine prefix, and runs as Windows
# programs: the test suite, caselift-report on the bundled example case
# (its workbook compared with the Linux build's), caselift-setup
# --install-only, and the importer with the simulator not registered; then
# the COM tests and caselift-report again against the executable server.
#
# Everything it makes stays in the build folder (build-win/, or
# $CASELIFT_WIN_BUILD): the Windows builds of libxlsxwriter and GoogleTest,
# the Wine prefix, a Linux build of caselift-report for the comparison.
# Reruns reuse what is there. Needs no display and no input.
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

stage() { printf '\n=== windows: %s ===\n' "$*"; }
fail() { printf 'windows-test: %s\n' "$*" >&2; exit 1; }

# -------------------------------------------------------------------- packages
stage "Debian packages"
bash "$root/scripts/install-deps.sh"
for tool in $triple-g++-posix wine cmake ninja dpkg-source /usr/bin/python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done
mkdir -p "$third" "$prefix"

# A stamp per third-party build: its inputs' digest, so a changed patch or
# toolchain rebuilds it and nothing else does.
digest() { cat "$@" | sha256sum | cut -c1-16; }
up_to_date() { [ -f "$1" ] && [ "$(cat "$1")" = "$2" ]; }

# ---------------------------------------------------------------- libxlsxwriter
# The same release as the Linux build, from Debian's own source package,
# patched so that file names are UTF-8 under MinGW as under MSVC.
lxw_version=$(dpkg-query -W -f='${source:Version}' libxlsxwriter-dev)
lxw_patch=$root/tests/windows/third_party/libxlsxwriter-utf8-paths.patch
lxw_stamp=$prefix/.libxlsxwriter
# Built as a DLL over zlib's DLL, the layout a vcpkg build has too.
lxw_options=(-DBUILD_SHARED_LIBS=ON -DUSE_SYSTEM_MINIZIP=OFF
             -DZLIB_INCLUDE_DIR=/usr/$triple/include -DZLIB_LIBRARY=/usr/$triple/lib/libz.dll.a)
lxw_key="$lxw_version $(digest "$lxw_patch" "$toolchain") ${lxw_options[*]}"
stage "libxlsxwriter $lxw_version for Windows"
if up_to_date "$lxw_stamp" "$lxw_key"; then
  echo "cached in $prefix"
else
  apt_dir=$third/apt
  mkdir -p "$apt_dir/lists/partial"
  # A private apt configuration: the deb-src entry of the configured Debian
  # archive and its index stay in the build folder; /etc/apt is not touched.
  : >"$apt_dir/sources.list"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush() { if (uri != "" && suites != "") print "deb-src [signed-by=" key "] " uri " " suites_out " " comps; }
      /^[[:space:]]*$/ { flush(); uri = ""; suites = ""; comps = ""; key = ""; next }
      /^URIs:/ { uri = $2 }
      /^Suites:/ { suites = $2; suites_out = $2 }
      /^Components:/ { $1 = ""; comps = substr($0, 2) }
      /^Signed-By:/ { key = $2 }
      END { flush() }' "$f" | grep -v -- '-security\|-updates' >>"$apt_dir/sources.list" || true
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list | grep -v -- '-security\|-updates' >>"$apt_dir/sources.list" || true
  fi
  [ -s "$apt_dir/sources.list" ] || fail "no Debian archive found in /etc/apt"
  apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/nonexistent"
            -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=root"
            -o "Debug::NoLocking=1")
  mkdir -p "$apt_dir/cache/archives/partial"
  apt-get -qq "${apt_opts[@]}" update
  rm -rf "$third/src" && mkdir -p "$third/src"
  (cd "$third/src" && apt-get -qq "${apt_opts[@]}" source "libxlsxwriter=$lxw_version" >/dev/null)
  src=$(find "$third/src" -maxdepth 1 -type d -name 'libxlsxwriter-*' | head -n 1)
  [ -n "$src" ] || fail "apt-get source libxlsxwriter gave no source tree"
  patch -d "$src" -p1 --quiet <"$lxw_patch"
  rm -rf "$third/libxlsxwriter-build"
  cmake -S "$src" -B "$third/libxlsxwriter-build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${lxw_options[@]}" >/dev/null
  cmake --build "$third/libxlsxwriter-build" -j "$jobs" >/dev/null
  cmake --install "$third/libxlsxwriter-build" >/dev/null
  echo "$lxw_key" >"$lxw_stamp"
  echo "installed into $prefix"
fi

# ------------------------------------------------------------------ GoogleTest
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
gtest_stamp=$prefix/.googletest
gtest_key="$gtest_version $(digest "$toolchain")"
stage "GoogleTest $gtest_version for Windows"
if up_to_date "$gtest_stamp" "$gtest_key"; then
  echo "cached in $prefix"
else
  rm -rf "$third/googletest-build"
  cmake -S /usr/src/googletest -B "$third/googletest-build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=ON >/dev/null
  cmake --build "$third/googletest-build" -j "$jobs" >/dev/null
  cmake --install "$third/googletest-build" >/dev/null
  echo "$gtest_key" >"$gtest_stamp"
  echo "installed into $prefix"
fi

# nlohmann-json is headers only: Debian's headers and package files, copied
# so that the cross build finds them without looking into /usr/include.
mkdir -p "$prefix/include" "$prefix/share/cmake"
rm -rf "$prefix/include/nlohmann" "$prefix/share/cmake/nlohmann_json"
cp -a /usr/include/nlohmann "$prefix/include/"  # -a keeps the times: no needless rebuilds
cp -a /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"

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

# ---------------------------------------------------------------- cross build
stage "configure and build for Windows"
# Optimised as the Linux default build is, without its debug information
# (much quicker to compile and link with MinGW).
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCASELIFT_WIN_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCASELIFT_WERROR=ON \
  -DCASELIFT_BUILD_GUI=OFF -DCASELIFT_BUILD_BENCH=OFF \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$runner" \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build "$build" -j "$jobs"

# The release folder: the programs, our DLLs, and beside them the MinGW
# runtime and libxlsxwriter, so every program starts from there.
for dll in /usr/lib/gcc/$triple/*-posix/libstdc++-6.dll /usr/lib/gcc/$triple/*-posix/libgcc_s_seh-1.dll \
           /usr/$triple/lib/libwinpthread-1.dll /usr/$triple/lib/zlib1.dll "$prefix"/bin/libxlsxwriter*.dll; do
  [ -f "$dll" ] || fail "missing runtime DLL $dll"
  cp -u "$dll" "$bin/"
done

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
host=$build/host
cmake -S "$root" -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCASELIFT_BUILD_GUI=OFF -DCASELIFT_BUILD_TESTS=OFF -DCASELIFT_BUILD_BENCH=OFF >/dev/null
cmake --build "$host" -j "$jobs" --target caselift-report caselift_standin examples_usage >/dev/null
bash "$root/tests/windows/compare-report.sh" "$host/bin" "$runner" "$bin" \
  "$root/examples/cases/gas_plant.json" "$build/report-check"

# ------------------------------------------------ the executable COM server
stage "the COM tests and caselift-report against the executable server"
bash "$root/tests/windows/out-of-process.sh" "$build" "$runner" "$host/bin" "$root/examples/cases/gas_plant.json"

# --------------------------------------------------------------- caselift-setup
stage "caselift-setup --install-only under Wine"
bash "$root/tests/windows/check-setup.sh" "$runner" "$bin/caselift-setup.exe" "$build/setup-check"

stage "done"
