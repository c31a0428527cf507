#!/usr/bin/env bash
# The Wine prefixes the Windows tests run in, each with a Wine server of its
# own that stays up while the tests come and go (so no program starts against
# a server that is just shutting down):
#
#   wine-prefix.sh start PREFIX   makes PREFIX if it is not there yet (64-bit,
#                                 Wine's null graphics driver: no display is
#                                 needed), boots it and starts its server
#   wine-prefix.sh stop PREFIX    stops its server and every program in it
#
# The runner (build-win/wine-run.sh) runs a program in the build's prefix,
# or in $CASELIFT_WINEPREFIX where a test names another one.
set -euo pipefail

command=${1:?usage: wine-prefix.sh start|stop PREFIX} prefix=${2:?usage: wine-prefix.sh start|stop PREFIX}
fail() { printf 'wine-prefix: %s\n' "$*" >&2; exit 1; }

export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installers: nothing here needs them, and they would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# The 64-bit loader itself: Debian's wine wrapper only adds a warning about
# the 32-bit half, which nothing here needs.
wine_bin=/usr/lib/wine/wine64
[ -x "$wine_bin" ] || wine_bin=$(command -v wine64 || command -v wine)

case $command in
  start)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      mkdir -p "$(dirname "$WINEPREFIX")"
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
    # Detached from any output: Wine's own background programs outlive the
    # program that starts them, and would otherwise hold its output open
    # (CTest would wait for them).
    wineserver -p >/dev/null 2>&1 </dev/null || true  # 2: one is running already
    "$wine_bin" wineboot >/dev/null 2>&1 </dev/null
    ;;
  stop)
    [ ! -f "$WINEPREFIX/system.reg" ] || wineserver -k >/dev/null 2>&1 || true
    ;;
  *) fail "usage: wine-prefix.sh start|stop PREFIX" ;;
esac
