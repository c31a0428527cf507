#!/usr/bin/env bash
# libxlsxwriter from Debian's own source package, with the patches in
# third_party/libxlsxwriter/, for Linux or for Windows:
#
#   build-libxlsxwriter.sh linux      a static library, position-independent,
#                                     that the core library takes in whole,
#                                     its symbols hidden (none is exported
#                                     from the core)
#   build-libxlsxwriter.sh windows    a DLL over zlib's DLL, cross-built with
#                                     mingw-w64 (the layout a vcpkg build has)
#
# Prints the install prefix as its last line. Both are built with the
# library's hook for a number routine (USE_DTOA_LIBRARY) filled by
# third_party/libxlsxwriter/number_text.cpp, and with the bundled minizip,
# so both platforms run the same code and write the same bytes.
#
# Cached like the other third-party builds (scripts/cache.sh):
# ${XDG_CACHE_HOME:-~/.cache}/caselift/libxlsxwriter-<platform>-<digest>.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${CASELIFT_JOBS:-2}
platform=${1:-}
fail() { printf 'build-libxlsxwriter: %s\n' "$*" >&2; exit 1; }
say() { printf '%s\n' "$*" >&2; }
source "$root/scripts/cache.sh"

third=$root/third_party/libxlsxwriter
# In the order they apply.
patches=("$third"/utf8-paths.patch "$third"/message-hook.patch "$third"/checked-writes.patch
         "$third"/output-stream.patch "$third"/text-length.patch "$third"/carriage-return.patch
         "$third"/formula-without-result.patch)
inputs=("${patches[@]}" "$third"/number_text.cpp "$third"/number_text.cmake "$0")

# The version of Debian 12's source package, the one the patches are made
# for; nothing of Debian's own build of it needs to be installed.
version=1.1.4-2
options=(-DCMAKE_BUILD_TYPE=Release -DUSE_SYSTEM_MINIZIP=OFF -DUSE_DTOA_LIBRARY=ON)
case "$platform" in
  linux)
    for tool in cc c++ cmake ninja dpkg-source; do command -v "$tool" >/dev/null || fail "$tool is missing"; done
    options+=(-DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON
              -DCMAKE_C_FLAGS=-fvisibility=hidden -DCMAKE_CXX_FLAGS=-fvisibility=hidden)
    toolchain_id="$(cc --version | head -n 1) / $(c++ --version | head -n 1)"
    ;;
  windows)
    triple=x86_64-w64-mingw32
    toolchain=$root/cmake/mingw-w64-x86_64.cmake
    for tool in $triple-g++-posix cmake ninja dpkg-source; do command -v "$tool" >/dev/null || fail "$tool is missing"; done
    options+=(-DBUILD_SHARED_LIBS=ON -DCMAKE_TOOLCHAIN_FILE="$toolchain"
              -DZLIB_INCLUDE_DIR=/usr/$triple/include -DZLIB_LIBRARY=/usr/$triple/lib/libz.dll.a)
    toolchain_id="$(cache_digest "$toolchain") $($triple-g++-posix --version | head -n 1)"
    ;;
  *) fail "usage: build-libxlsxwriter.sh linux|windows" ;;
esac

key="libxlsxwriter $version $platform
inputs $(cache_digest "${inputs[@]}")
options ${options[*]}
toolchain $toolchain_id"
if cache_claim "libxlsxwriter-$platform" "$key"; then
  say "libxlsxwriter $version for $platform: cached in $cached"
  printf '%s\n' "$cached"
  exit 0
fi

say "libxlsxwriter $version for $platform: building into $cached"
rm -rf "$cached" "$cached.build"
mkdir -p "$cached.build"
src=$(bash "$root/scripts/apt-source.sh" "$cache_root/apt" "$cached.build/src" "libxlsxwriter=$version" \
        2>"$cached.build/apt.log") \
  || { tail -n 20 "$cached.build/apt.log" >&2; fail "apt-get source libxlsxwriter=$version failed"; }
for p in "${patches[@]}"; do patch -d "$src" -p1 --quiet <"$p" || fail "$(basename "$p") does not apply"; done
cp "$third/number_text.cpp" "$src/third_party/dtoa/emyg_dtoa.c"
cmake -S "$src" -B "$cached.build/build" -G Ninja -Wno-dev -DCMAKE_INSTALL_PREFIX="$cached" \
  -DCMAKE_PROJECT_INCLUDE="$third/number_text.cmake" "${options[@]}" >"$cached.build/log" 2>&1 \
  && cmake --build "$cached.build/build" -j "$jobs" >>"$cached.build/log" 2>&1 \
  && cmake --install "$cached.build/build" >>"$cached.build/log" 2>&1 \
  || { tail -n 40 "$cached.build/log" >&2; fail "the build failed"; }
cache_complete "$key"
rm -rf "$cached.build"
say "libxlsxwriter $version for $platform: installed into $cached"
printf '%s\n' "$cached"
