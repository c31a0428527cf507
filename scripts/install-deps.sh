#!/usr/bin/env bash
# Installs the Debian packages of the lists named, those of them that are
# missing, in one apt-get run:
#
#   install-deps.sh [LIST...]     default: build
#
# A LIST is the name of a file in debian-packages/ (build, tests, fuzz,
# windows, release, pictures; each says at its top what needs it) or the
# path of a list file. Uses sudo when not run as root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- build
files=()
for list in "$@"; do
  case "$list" in
    */*) files+=("$list") ;;
    *) files+=("$root/debian-packages/$list.txt") ;;
  esac
done
for f in "${files[@]}"; do
  [ -f "$f" ] || { echo "install-deps: no package list $f" >&2; exit 2; }
done
mapfile -t pkgs < <(cat "${files[@]}" | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
