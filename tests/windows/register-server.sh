#!/usr/bin/env bash
# The stand-in simulator as "HYSYS.Application" in a Wine prefix, in one of
# the forms a simulator may take:
#
#   register-server.sh RUNNER PREFIX inprocess BIN    the DLL (caselift_comserver.dll)
#   register-server.sh RUNNER PREFIX executable BIN   the executable server
#                                                     (caselift-standin-server.exe)
#   register-server.sh RUNNER PREFIX none BIN         neither: nothing serves it
#
# PREFIX is made and started first where need be (wine-prefix.sh); the other
# form is unregistered, so the prefix is in that state whatever it was in.
set -euo pipefail

runner=$1 prefix=$2 form=$3 bin=$4
here=$(cd "$(dirname "$0")" && pwd)
fail() { printf 'register-server: %s\n' "$*" >&2; exit 1; }

bash "$here/wine-prefix.sh" start "$prefix"
export CASELIFT_WINEPREFIX=$prefix
dll=$("$runner" winepath -w "$bin/caselift_comserver.dll" 2>/dev/null | tr -d '\r')
exe=$bin/caselift-standin-server.exe
# Detached from the output: a server process may outlive the call.
quiet() { "$@" </dev/null >/dev/null 2>&1; }

case $form in
  inprocess)
    quiet "$runner" "$exe" /UnregServer || true
    quiet "$runner" regsvr32 /s "$dll" || fail "regsvr32 $dll failed"
    echo "HYSYS.Application in $prefix: $dll"
    ;;
  executable)
    quiet "$runner" regsvr32 /u /s "$dll" || true
    quiet "$runner" "$exe" /RegServer || fail "$exe /RegServer failed"
    echo "HYSYS.Application in $prefix: $exe"
    ;;
  none)
    quiet "$runner" regsvr32 /u /s "$dll" || true
    quiet "$runner" "$exe" /UnregServer || true
    echo "HYSYS.Application in $prefix: nothing"
    ;;
  *) fail "usage: register-server.sh RUNNER PREFIX inprocess|executable|none BIN" ;;
esac
