#!/usr/bin/env bash
# Puts beside the Windows programs of a cross build what they need at run
# time: the MinGW runtime, zlib and libxlsxwriter, and, where the window is
# built, Qt's DLLs, the windows platform and windowsvista style plugins in the
# layout Qt looks for, Qt's Russian translations and a qt.conf that points Qt
# at the folder itself (so nothing depends on where Qt was built).
#
#   windows-runtime.sh [--tests] BUILD_DIR DEST_DIR
#
# --tests adds what only the test programs use: QtTest and Qt's offscreen
# platform.
#
# The prefixes of the Windows libraries are taken from the build's
# CASELIFT_WIN_PREFIX. Used for the build's own bin/ (where the tests run)
# and for the release folder, so both hold the same files.
set -euo pipefail

tests=0
if [ "${1:-}" = --tests ]; then tests=1; shift; fi
build=$1 dest=$2
triple=x86_64-w64-mingw32
fail() { printf 'windows-runtime: %s\n' "$*" >&2; exit 1; }

prefixes=$(sed -n 's/^CASELIFT_WIN_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null) \
  || fail "$build is not a configured cross build"
IFS=';' read -r -a prefixes <<<"$prefixes"
gui=$(sed -n 's/^CASELIFT_BUILD_GUI:BOOL=//p' "$build/CMakeCache.txt")

# The first prefix holding a file.
find_in_prefixes() {
  local p
  for p in "${prefixes[@]}"; do
    if [ -e "$p/$1" ]; then printf '%s\n' "$p"; return 0; fi
  done
  return 1
}

mkdir -p "$dest"
put() {  # put FILE [SUBDIR]
  [ -f "$1" ] || fail "missing $1"
  mkdir -p "$dest/${2:-.}"
  cp -u "$1" "$dest/${2:-.}/"
}

gcc_dir=$(dirname "$(ls /usr/lib/gcc/$triple/*-posix/libstdc++-6.dll | head -n 1)")
put "$gcc_dir/libstdc++-6.dll"
put "$gcc_dir/libgcc_s_seh-1.dll"
put "/usr/$triple/lib/libwinpthread-1.dll"
put "/usr/$triple/lib/zlib1.dll"
lxw=$(find_in_prefixes bin/libxlsxwriter.dll) || fail "no libxlsxwriter.dll in ${prefixes[*]}"
put "$lxw/bin/libxlsxwriter.dll"

case "$gui" in ON|on|TRUE|true|1|YES|yes) ;; *) exit 0 ;; esac
qt=$(find_in_prefixes bin/Qt5Widgets.dll) || fail "no Qt5Widgets.dll in ${prefixes[*]}"
for dll in Qt5Core Qt5Gui Qt5Widgets; do put "$qt/bin/$dll.dll"; done
put "$qt/plugins/platforms/qwindows.dll" platforms
put "$qt/plugins/styles/qwindowsvistastyle.dll" styles
if [ $tests = 1 ]; then
  put "$qt/bin/Qt5Test.dll"
  put "$qt/plugins/platforms/qoffscreen.dll" platforms
fi
# The same translation file the Linux build loads, from the same package.
put /usr/share/qt5/translations/qtbase_ru.qm translations
# Qt reads qt.conf from the program's folder: its plugins and translations
# lie below that folder, wherever it is unpacked.
printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n' >"$dest/qt.conf.new"
cmp -s "$dest/qt.conf.new" "$dest/qt.conf" 2>/dev/null && rm "$dest/qt.conf.new" || mv "$dest/qt.conf.new" "$dest/qt.conf"
