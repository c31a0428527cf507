#!/usr/bin/env bash
# Qt 5 for 64-bit Windows, cross-built with mingw-w64 (POSIX threads) from
# Debian's own source of the qtbase the Linux build uses. Only what the window
# needs: QtCore, QtGui, QtWidgets (and QtTest for the window's tests), the
# windows and offscreen platform plugins and the windowsvista style; no OpenGL, D-Bus, ICU, SQL, examples or tests.
#
#   build-qt-windows.sh            prints the install prefix as its last line
#
# The result is cached like the other third-party builds (scripts/cache.sh),
# in ${XDG_CACHE_HOME:-~/.cache}/caselift/qt5-win-<digest>, the digest taken
# over the source version, the configure options, our patches and the
# toolchain. An interrupted build is taken up where it stopped.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${CASELIFT_JOBS:-2}
triple=x86_64-w64-mingw32
source "$root/scripts/cache.sh"

fail() { printf 'build-qt-windows: %s\n' "$*" >&2; exit 1; }
say() { printf '%s\n' "$*" >&2; }
started=$SECONDS
elapsed() { local s=$((SECONDS - ${1:-$started})); printf '%dm%02ds' $((s / 60)) $((s % 60)); }

for tool in $triple-g++-posix $triple-gcc-posix make perl python3 dpkg-source; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done

version=$(dpkg-query -W -f='${source:Version}' qtbase5-dev 2>/dev/null) || fail "qtbase5-dev is not installed"
patches=("$root"/tests/windows/third_party/qtbase-*.patch)
[ -e "${patches[0]}" ] || patches=()

# The platform plugin needs the tablet feature off: Debian's source lacks the
# tablet header for licence reasons.
options=(-opensource -confirm-license -release -shared -strip
         -xplatform win32-g++ -nomake examples -nomake tests
         -no-opengl -no-dbus -no-icu -no-openssl -no-fontconfig -no-feature-tabletevent
         -no-sql-sqlite -no-sql-odbc -no-sql-psql -no-sql-mysql -no-sql-db2 -no-sql-ibase
         -no-sql-oci -no-sql-tds -no-sql-sqlite2
         -qt-zlib -qt-libpng -no-libjpeg -qt-pcre -qt-harfbuzz -qt-freetype)
modules=(widgets testlib)
plugins=(platforms/windows platforms/offscreen styles/windowsvista)

toolchain_id=$( { dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
                    binutils-mingw-w64-x86-64 2>/dev/null; $triple-g++-posix --version | head -n 1; } )
patch_sums=$( [ ${#patches[@]} -eq 0 ] || sha256sum "${patches[@]}" | cut -d' ' -f1 )
key="qtbase $version
options ${options[*]}
modules ${modules[*]}
plugins ${plugins[*]}
patches $patch_sums
toolchain $toolchain_id"
if cache_claim qt5-win "$key"; then
  say "Qt $version for Windows: cached in $cached"
  printf '%s\n' "$cached"
  exit 0
fi
install=$cached

say "Qt $version for Windows: building into $install"
work=$install.build
# A configured build tree left by an interrupted run is taken up again (make
# goes on where it stopped); anything less starts afresh.
if [ -f "$work/.configured" ] && [ "$(cat "$work/.configured")" = "$key" ]; then
  say "taking up the interrupted build in $work"
  src=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  # A compiler or linker stopped mid-way leaves its output empty or cut
  # short, yet newer than its sources, so make would take it as done (and
  # the link fail much later with undefined symbols). The outputs in flight
  # were the newest ones: drop those that do not read as objects, and every
  # empty one.
  find "$work/build" -type f \( -name '*.o' -o -name '*.a' -o -name '*.dll' -o -name '*.exe' \) -size 0 -print -delete >&2
  find "$work/build" -type f \( -name '*.o' -o -name '*.a' -o -name '*.dll' -o -name '*.exe' \) -printf '%T@ %p\n' \
    | sort -rn | sed -n "1,$((4 * jobs + 4))p" | cut -d' ' -f2- | while IFS= read -r made; do
      $triple-objdump -h "$made" >/dev/null 2>&1 || { say "dropping the cut-short $made"; rm -f "$made"; }
    done
else
  rm -rf "$install" "$work"
  mkdir -p "$work"

  # ----------------------------------------------------------------- source
  t=$SECONDS
  src=$(bash "$root/scripts/apt-source.sh" "$cache_root/apt" "$work/source" "qtbase-opensource-src=$version")
  for p in "${patches[@]}"; do patch -d "$src" -p1 --quiet <"$p"; done
  say "source: $(elapsed $t)"

  # The mkspec calls ${CROSS_COMPILE}gcc and so on: these names lead to the
  # POSIX-thread compilers whatever the system's alternatives say. They stay
  # with the install, where Qt's qmake would look for them.
  wrap=$install/toolchain
  mkdir -p "$wrap"
  for tool in gcc g++; do ln -s "$(command -v $triple-$tool-posix)" "$wrap/$triple-$tool"; done
  for tool in ar ranlib strip windres objcopy nm ld objdump dlltool; do
    ln -s "$(command -v $triple-$tool)" "$wrap/$triple-$tool"
  done

  # -------------------------------------------------------------- configure
  t=$SECONDS
  mkdir -p "$work/build"
  (cd "$work/build" && MAKEFLAGS=-j$jobs "$src/configure" -prefix "$install" -device-option "CROSS_COMPILE=$wrap/$triple-" \
     -platform linux-g++ "${options[@]}") >"$work/configure.log" 2>&1 \
    || { tail -n 40 "$work/configure.log" >&2; fail "configure failed (log: $work/configure.log)"; }
  # configure leaves the Makefiles below the top to qmake.
  mkdir -p "$work/build/src"
  (cd "$work/build/src" && "$work/build/bin/qmake" -o Makefile "$src/src/src.pro") >>"$work/configure.log" 2>&1 \
    || { tail -n 40 "$work/configure.log" >&2; fail "qmake for src/ failed (log: $work/configure.log)"; }
  printf '%s' "$key" >"$work/.configured"
  say "configure: $(elapsed $t)"
fi

# ------------------------------------------------------------------- build
t=$SECONDS
make -C "$work/build/src" -j "$jobs" "${modules[@]/#/sub-}" >>"$work/build.log" 2>&1 \
  || { tail -n 40 "$work/build.log" >&2; fail "building QtCore, QtGui, QtWidgets and QtTest failed (log: $work/build.log)"; }
say "QtCore, QtGui, QtWidgets, QtTest: $(elapsed $t)"

t=$SECONDS
# qtmain too: CMake links it into every Windows GUI program using Qt.
make -C "$work/build/src" -j "$jobs" sub-platformsupport sub-winmain >>"$work/build.log" 2>&1 \
  || { tail -n 40 "$work/build.log" >&2; fail "building the platform support failed (log: $work/build.log)"; }
for plugin in "${plugins[@]}"; do
  dir=$work/build/src/plugins/$plugin
  mkdir -p "$dir"
  name=$(basename "$plugin")
  { (cd "$dir" && "$work/build/bin/qmake" -o Makefile "$src/src/plugins/$plugin/$name.pro") &&
    make -C "$dir" -j "$jobs"; } >>"$work/build.log" 2>&1 \
    || { tail -n 40 "$work/build.log" >&2; fail "building the plugin $plugin failed (log: $work/build.log)"; }
done
say "platform support and plugins: $(elapsed $t)"

# ----------------------------------------------------------------- install
t=$SECONDS
{
  make -C "$work/build" install_mkspecs sub-qmake-qmake-aux-pro-install_subtargets
  for dir in src/tools/bootstrap src/tools/moc src/tools/rcc src/tools/uic \
             src/corelib src/gui src/widgets src/testlib src/platformsupport src/winmain; do
    if [ -f "$work/build/$dir/Makefile" ]; then make -C "$work/build/$dir" install; fi
  done
  for plugin in "${plugins[@]}"; do make -C "$work/build/src/plugins/$plugin" install; done
} >"$work/install.log" 2>&1 || { tail -n 40 "$work/install.log" >&2; fail "install failed (log: $work/install.log)"; }
[ -f "$install/bin/Qt5Widgets.dll" ] && [ -f "$install/plugins/platforms/qwindows.dll" ] \
  && [ -f "$install/plugins/styles/qwindowsvistastyle.dll" ] && [ -f "$install/lib/cmake/Qt5Widgets/Qt5WidgetsConfig.cmake" ] \
  || fail "the install is incomplete (log: $work/install.log)"
say "install: $(elapsed $t)"

cache_complete "$key"
rm -rf "$work"
say "Qt for Windows built in $(elapsed)"
printf '%s\n' "$install"
