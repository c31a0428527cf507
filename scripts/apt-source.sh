#!/usr/bin/env bash
# Fetches a Debian source package through a private apt configuration: the
# deb-src entries of the configured Debian archive and their index live in a
# state folder of our own; /etc/apt is never touched.
#
#   apt-source.sh STATE_DIR DEST_DIR PACKAGE=VERSION
#
# Unpacks the source (Debian's patches applied) into DEST_DIR, which is
# emptied first, and prints the path of the source tree.
set -euo pipefail

state=$1 dest=$2 spec=$3
fail() { printf 'apt-source: %s\n' "$*" >&2; exit 1; }

mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
list=$state/sources.list
: >"$list.new"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  # A deb822 entry may name several suites: one deb-src line each.
  awk '
    function flush(  n, i, s) {
      if (uri == "" || suites == "") return
      n = split(suites, s, " ")
      for (i = 1; i <= n; i++) print "deb-src [signed-by=" key "] " uri " " s[i] " " comps
    }
    /^[[:space:]]*$/ { flush(); uri = ""; suites = ""; comps = ""; key = ""; next }
    /^URIs:/ { uri = $2 }
    /^Suites:/ { $1 = ""; suites = substr($0, 2) }
    /^Components:/ { $1 = ""; comps = substr($0, 2) }
    /^Signed-By:/ { key = $2 }
    END { flush() }' "$f" >>"$list.new"
done
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list >>"$list.new"
fi
# Only Debian's own archives: the exact version wanted is one of theirs. An
# archive and suite listed twice (in sources.list and in a .sources file)
# is kept once, as the first names it: apt refuses the two when they name
# different keys.
grep '/debian' "$list.new" | awk '{ key = $0; sub(/ \[[^]]*\]/, "", key); split(key, f, " ") } !seen[f[2] " " f[3]]++' \
  >"$list.tmp" || true
mv "$list.tmp" "$list.new"
[ -s "$list.new" ] || fail "no Debian archive found in /etc/apt"
mv "$list.new" "$list"

opts=(-o "Dir::Etc::SourceList=$list" -o "Dir::Etc::SourceParts=/nonexistent"
      -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache" -o "APT::Sandbox::User=root"
      -o "Debug::NoLocking=1")
apt-get -qq "${opts[@]}" update >&2
rm -rf "$dest" && mkdir -p "$dest"
(cd "$dest" && apt-get -qq "${opts[@]}" source "$spec" >&2) || fail "apt-get source $spec failed"
tree=$(find "$dest" -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -n "$tree" ] || fail "apt-get source $spec gave no source tree"
printf '%s\n' "$tree"
