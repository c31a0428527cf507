#!/usr/bin/env bash
# The Windows release: a folder caselift-<version>-win64/ and its zip, from a
# cross build (scripts/windows-test.sh makes one in build-win/).
#
#   windows-release.sh [BUILD_DIR [OUT_DIR]]     default: build-win, BUILD_DIR/release
#
# The folder holds the programs, our DLLs, what windows-runtime.sh puts beside
# them (MinGW runtime, zlib, libxlsxwriter, Qt with platforms/qwindows.dll,
# styles/qwindowsvistastyle.dll, the Russian translations and qt.conf), the
# package installer and list, the user guide, the documentation and the usage
# example. Nothing in it refers to a path of the build machine. The zip is
# written beside the folder under a scratch name and renamed when complete.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-win}" && pwd)
out=${2:-$build/release}
triple=x86_64-w64-mingw32
fail() { printf 'windows-release: %s\n' "$*" >&2; exit 1; }

version=$(sed -n 's/^project(Caselift VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"
name=caselift-$version-win64
bin=$build/bin
dir=$out/$name
zip=$out/$name.zip

# What the release ships of the build; the stand-in simulator, its COM server
# and the tests stay behind, and so does the built usage example, which names
# this machine's copy of the example case: it ships as source.
programs=(caselift.exe caselift-setup.exe caselift-report.exe)
libraries=(gui_main.dll libcaselift_core.dll)
for f in "${programs[@]}" "${libraries[@]}" caselift-install.cmd; do
  [ -f "$bin/$f" ] || fail "the build has no $f (build the whole cross build first)"
done

mkdir -p "$out"
rm -rf "$dir" "$dir.tmp"
mkdir -p "$dir.tmp/examples"
for f in "${programs[@]}" "${libraries[@]}" caselift-install.cmd; do cp "$bin/$f" "$dir.tmp/"; done
bash "$root/scripts/windows-runtime.sh" "$build" "$dir.tmp"
# Symbols are of no use to a user and would make up half the size.
find "$dir.tmp" -type f \( -name '*.exe' -o -name '*.dll' \) -exec $triple-strip --strip-unneeded {} +
cp "$root/requirements_gui.txt" "$root/README_GUI.md" "$root/DOCUMENTATION.md" "$dir.tmp/"
cp "$root/examples/usage.cpp" "$dir.tmp/examples/"

# A path of this machine inside a shipped text file would break elsewhere.
if grep -rlI -e "$root" -e "$build" -e "${XDG_CACHE_HOME:-$HOME/.cache}" "$dir.tmp" >"$out/paths.txt"; then
  cat "$out/paths.txt" >&2
  fail "these files name a path of the build machine"
fi
rm -f "$out/paths.txt"
mv "$dir.tmp" "$dir"

# The zip holds the folder itself, its files in a fixed order with a fixed
# time, so the same build gives the same archive.
rm -f "$zip.tmp"
/usr/bin/python3 - "$out" "$name" "$zip.tmp" <<'EOF'
import os, sys, zipfile

out, name, target = sys.argv[1:]
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for folder, dirs, files in os.walk(os.path.join(out, name)):
        dirs.sort()
        for f in sorted(files):
            path = os.path.join(folder, f)
            info = zipfile.ZipInfo(os.path.relpath(path, out).replace(os.sep, "/"), (2024, 1, 1, 0, 0, 0))
            info.external_attr = 0o644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as data:
                z.writestr(info, data.read(), compresslevel=9)
EOF
mv "$zip.tmp" "$zip"
printf '%s\n%s (%s)\n' "$dir" "$zip" "$(du -h "$zip" | cut -f1)"
