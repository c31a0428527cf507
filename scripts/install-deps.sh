#!/usr/bin/env bash
# Installs the Debian packages listed in debian-packages.txt (and any further
# list files named as arguments). Uses sudo when not run as root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lists=("$root/debian-packages.txt" "$@")
mapfile -t pkgs < <(cat "${lists[@]}" | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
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
