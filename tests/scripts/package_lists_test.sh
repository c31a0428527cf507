#!/usr/bin/env bash
# Which Debian packages each command asks for on a machine that has none of
# them: dpkg-query and apt-get are replaced on PATH by shims. The dpkg-query
# shim reports every package missing (or only those in $SHIM_MISSING), the
# apt-get shim writes down what it is asked to install and then fails, so
# every command stops right after its package step and nothing is built.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shims=$work/shims
mkdir -p "$shims"

cat >"$shims/dpkg-query" <<'SH'
#!/bin/sh
# dpkg-query -W -f='${Status}' PACKAGE
for p; do :; done
case "${SHIM_MISSING-all}" in
  all) exit 1 ;;
  *" $p "*) exit 1 ;;
  *) printf 'install ok installed' ;;
esac
SH
cat >"$shims/apt-get" <<'SH'
#!/bin/sh
[ "$1" = update ] || [ "$2" = update ] && exit 0
printf '%s\n' "$*" >>"$SHIM_LOG"
exit 100
SH
# sudo (for a developer who is not root) runs the shims as they are.
printf '#!/bin/sh\nexec "$@"\n' >"$shims/sudo"
# Reached only when a command goes on past its packages.
for tool in cmake ctest; do
  printf '#!/bin/sh\necho "%s $*" >>"$SHIM_LOG.reached"\nexit 1\n' "$tool" >"$shims/$tool"
done
chmod +x "$shims"/*

failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

# The packages of the lists named, one a line, sorted.
packages_of() {
  local list
  for list; do sed -e 's/#.*//' -e 's/[[:space:]]//g' "$root/debian-packages/$list.txt"; done | grep -v '^$' | sort -u
}

# run LABEL MISSING COMMAND...: runs the command with the shims; sets
# $asked (the packages of its apt-get install, one a line), $requests (how
# many install runs it asked for) and $status.
run() {
  local label=$1 missing=$2
  shift 2
  export SHIM_LOG=$work/$label.log SHIM_MISSING=$missing
  : >"$SHIM_LOG"
  status=0
  PATH=$shims:$PATH "$@" >"$work/$label.out" 2>&1 </dev/null || status=$?
  requests=$(wc -l <"$SHIM_LOG")
  asked=$(tr ' ' '\n' <"$SHIM_LOG" | grep -v -e '^-' -e '^install$' -e '^$' | sort -u || true)
}

# check LABEL LISTS... -- COMMAND...: with every package missing, the
# command asks once, for exactly the packages of LISTS.
check() {
  local label=$1 lists=()
  shift
  while [ "$1" != -- ]; do lists+=("$1"); shift; done
  shift
  run "$label" all "$@"
  [ "$requests" -eq 1 ] || fail "$label: $requests install requests (expected 1); output: $(tail -n 5 "$work/$label.out")"
  [ "$status" -ne 0 ] || fail "$label: went on although apt-get failed"
  [ ! -e "$SHIM_LOG.reached" ] || fail "$label: went on past its packages: $(cat "$SHIM_LOG.reached")"
  local expected
  expected=$(packages_of "${lists[@]}")
  [ "$asked" = "$expected" ] || fail "$label: asked for
$(diff <(echo "$expected") <(echo "$asked") | grep '^[<>]')
('<' expected from ${lists[*]}, not asked; '>' asked, not expected)"
}

# absent LABEL PACKAGE...: none of these was asked for by the last run.
absent() {
  local label=$1 p
  shift
  for p; do grep -qx -- "$p" <<<"$asked" && fail "$label asks for $p"; done
  return 0
}
# present LABEL PACKAGE...: each of these was asked for by the last run.
present() {
  local label=$1 p
  shift
  for p; do grep -qx -- "$p" <<<"$asked" || fail "$label does not ask for $p"; done
  return 0
}

# The main job: the build's packages and nothing the tests, fuzzing, the
# Windows leg, the release or the pictures need.
check run-example build -- bash "$root/scripts/run-example.sh"
absent run-example libgtest-dev libgmock-dev python3-openpyxl libreoffice-calc-nogui gnumeric clang-16 \
  wine g++-mingw-w64-x86-64-posix wixl msitools xvfb imagemagick poppler-utils
present run-example cmake qtbase5-dev libcxxopts-dev nlohmann-json3-dev

# The test command: the build's and the tests' packages, the Windows leg's
# only when that leg runs.
check test-no-windows build tests fuzz -- env CASELIFT_SKIP_WINDOWS=1 bash "$root/scripts/test.sh"
present test-no-windows libgtest-dev python3-openpyxl libreoffice-calc-nogui gnumeric clang-16 clang-format-14
absent test-no-windows wine g++-mingw-w64-x86-64-posix wixl msitools xdotool
check test build tests fuzz windows release -- env -u CASELIFT_SKIP_WINDOWS bash "$root/scripts/test.sh"
present test wine g++-mingw-w64-x86-64-posix googletest wixl msitools xdotool

# The legs on their own, as a developer runs them.
check windows-test build tests windows release -- bash "$root/scripts/windows-test.sh"
check fuzz build fuzz -- bash "$root/scripts/fuzz.sh" 1

# What is installed already is not asked for; a missing one is, by the
# command that needs it.
run all-there none bash "$root/scripts/run-example.sh"
[ "$requests" -eq 0 ] || fail "all-there: asked for $(cat "$SHIM_LOG")"
[ -e "$SHIM_LOG.reached" ] || fail "all-there: did not go on to the build"
run one-missing " qtbase5-dev " bash "$root/scripts/install-deps.sh" build
[ "$asked" = qtbase5-dev ] || fail "one-missing: asked for «$asked», not qtbase5-dev alone"
run test-one-missing " gnumeric " env CASELIFT_SKIP_WINDOWS=1 bash "$root/scripts/test.sh"
[ "$asked" = gnumeric ] || fail "test-one-missing: asked for «$asked», not gnumeric alone"

# A list that does not exist is an error, not an empty list.
run no-such-list all bash "$root/scripts/install-deps.sh" build nosuchlist
[ "$status" -eq 2 ] && [ "$requests" -eq 0 ] || fail "no-such-list: status $status, $requests requests"
grep -q 'no package list .*nosuchlist.txt' "$work/no-such-list.out" || fail "no-such-list: $(cat "$work/no-such-list.out")"

if [ $failures -gt 0 ]; then
  echo "package lists: $failures failed"
  exit 1
fi
echo "package lists: every command asks for its own packages"
