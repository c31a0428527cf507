#!/usr/bin/env bash
# The Windows release: a folder caselift-<version>-win64/, its zip and
# caselift-<version>-win64.msi, a package that installs the same files for the
# current user, from a cross build (scripts/windows-test.sh makes one in
# build-win/).
#
#   windows-release.sh [BUILD_DIR [OUT_DIR]]     default: build-win, BUILD_DIR/release
#   windows-release.sh --msi VERSION FOLDER MSI  only the package of a release folder
#                                                made before, under another version
#                                                (a newer package to test an upgrade)
#
# The folder holds the programs, our DLLs, what windows-runtime.sh puts beside
# them (MinGW runtime, zlib, libxlsxwriter, Qt with platforms/qwindows.dll,
# styles/qwindowsvistastyle.dll, the Russian translations and qt.conf), the
# package installer and list, the user guide, the documentation and the usage
# example. Nothing in it refers to a path of the build machine. The zip and the
# package are made from one list of the folder's files, so they hold the same
# files. Each is written beside the folder under a scratch name and renamed
# when complete.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
triple=x86_64-w64-mingw32
fail() { printf 'windows-release: %s\n' "$*" >&2; exit 1; }
command -v wixl >/dev/null && command -v msibuild >/dev/null \
  || fail "wixl and msibuild are missing (Debian packages wixl and msitools)"

# release_files FOLDER LIST: every file of a release folder, relative to it,
# in a fixed order, into the file LIST: what the zip and the package hold.
release_files() {
  (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort) >"$2.tmp"
  [ -s "$2.tmp" ] || fail "no files in $1"
  mv "$2.tmp" "$2"
}

# make_msi VERSION FOLDER LIST MSI: the package of the release FOLDER (see
# caselift.wxs), holding the files of LIST.
make_msi() {
  local version=$1 folder=$2 list=$3 msi upgrade_code product_code scratch
  msi=$(cd "$(dirname "$4")" && pwd)/$(basename "$4")  # wixl runs in the folder
  # Windows Installer compares the first three fields, 255.255.65535 at most.
  [[ "$version" =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -le 255 ] \
    && [ "${BASH_REMATCH[2]}" -le 255 ] && [ "${BASH_REMATCH[3]}" -le 65535 ] \
    || fail "«$version» is no version an installer package can carry (major.minor.build)"
  upgrade_code=$(sed -n 's/.*UpgradeCode="\([0-9A-F-]*\)".*/\1/p' "$root/scripts/caselift.wxs")
  [ -n "$upgrade_code" ] || fail "no UpgradeCode in scripts/caselift.wxs"
  product_code=$(/usr/bin/python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2])).upper())' \
    "$upgrade_code" "$version")
  scratch=$msi.parts
  rm -rf "$scratch" "$msi.tmp" && mkdir -p "$scratch"
  /usr/bin/python3 - "$product_code" "$list" >"$scratch/caselift-files.wxs" <<'PY'
# The release folder's files as WiX components: one component per folder,
# known by a value under HKCU (the installation is in the user's profile),
# removing its folder on uninstall when nothing else is left in it. Component
# codes are derived from the product code, so each version has its own.
import re, sys, uuid
from xml.sax.saxutils import quoteattr

product_code, listing = sys.argv[1:]
files = open(listing).read().splitlines()
namespace = uuid.UUID(product_code)

# folder -> its files; folder -> its subfolders ("" is the installation folder)
folder_files, subfolders = {"": []}, {"": set()}
for path in files:
    parts = path.split("/")
    for depth in range(1, len(parts)):
        parent, name = "/".join(parts[: depth - 1]), parts[depth - 1]
        here = "/".join(parts[:depth])
        subfolders.setdefault(parent, set()).add(name)
        subfolders.setdefault(here, set())
        folder_files.setdefault(here, [])
    folder_files["/".join(parts[:-1])].append(parts[-1])

# Windows Installer takes a "short|long" name; a name that is a valid 8.3 name
# stands for both.
short_char = r"[A-Za-z0-9_^$~!#%&'(){}@`-]"
def is_short(name):
    return re.fullmatch(f"{short_char}{{1,8}}(\\.{short_char}{{1,3}})?", name) is not None

def installer_names(names):
    taken = {n.upper() for n in names if is_short(n)}
    result = {}
    for name in sorted(names):
        if is_short(name):
            result[name] = name
            continue
        stem, _, ext = name.rpartition(".") if "." in name[1:] else (name, "", "")
        stem = re.sub(r"[^A-Za-z0-9_]", "", stem).upper() or "F"
        ext = re.sub(r"[^A-Za-z0-9_]", "", ext).upper()[:3]
        n = 1
        while True:
            tail = f"~{n}"
            short = stem[: 8 - len(tail)] + tail + (f".{ext}" if ext else "")
            if short not in taken:
                break
            n += 1
        taken.add(short)
        result[name] = f"{short}|{name}"
    return result

ids = {"dir": 0, "file": 0}
def new_id(kind):
    ids[kind] += 1
    return f"{kind}{ids[kind]}"

components = []
def write_folder(rel, indent):
    pad = " " * indent
    names = installer_names(folder_files[rel] + sorted(subfolders[rel]))
    component = f"files{len(components)}"
    components.append(component)
    guid = str(uuid.uuid5(namespace, "files/" + rel)).upper()
    value = "files" + ("\\" + rel.replace("/", "\\") if rel else "")
    out.append(f'{pad}<Component Id="{component}" Guid="{guid}" Win64="yes">')
    for name in folder_files[rel]:
        source = (rel + "/" if rel else "") + name  # wixl runs in the folder
        out.append(f'{pad}  <File Id="{new_id("file")}" Name={quoteattr(names[name])} Source={quoteattr(source)}/>')
    out.append(f'{pad}  <RemoveFolder Id="remove_{component}" On="uninstall"/>')
    out.append(f'{pad}  <RegistryValue Root="HKCU" Key="Software\\Caselift" Name={quoteattr(value)} '
               f'Type="integer" Value="1" KeyPath="yes"/>')
    out.append(f"{pad}</Component>")
    for sub in sorted(subfolders[rel]):
        out.append(f'{pad}<Directory Id="{new_id("dir")}" Name={quoteattr(names[sub])}>')
        write_folder(f"{rel}/{sub}" if rel else sub, indent + 2)
        out.append(f"{pad}</Directory>")

out = ['<?xml version="1.0" encoding="utf-8"?>',
       '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">', "  <Fragment>",
       '    <DirectoryRef Id="INSTALLDIR">']
write_folder("", 6)
out += ["    </DirectoryRef>", '    <ComponentGroup Id="ReleaseFiles">']
out += [f'      <ComponentRef Id="{c}"/>' for c in components]
out += ["    </ComponentGroup>", "  </Fragment>", "</Wix>"]
print("\n".join(out))
PY
  # wixl writes the database's strings in the code page of the language named
  # by WINDOWS_LANGUAGE (the Codepage attribute reaches only the summary) and
  # fails on a Cyrillic text under any other. The database is then marked as
  # 1251 itself, so Windows reads its texts alike on every system.
  (cd "$folder" && WINDOWS_LANGUAGE=ru wixl -a x64 -D Version="$version" -D ProductCode="$product_code" \
    -o "$msi.tmp" "$root/scripts/caselift.wxs" "$scratch/caselift-files.wxs") || fail "wixl failed"
  printf '\r\n\r\n1251\t_ForceCodepage\r\n' >"$scratch/_ForceCodepage.idt"
  WINDOWS_LANGUAGE=ru msibuild "$msi.tmp" -i "$scratch/_ForceCodepage.idt" || fail "msibuild failed"
  rm -rf "$scratch"
  mv "$msi.tmp" "$msi"
}

if [ "${1:-}" = --msi ]; then
  [ $# -eq 4 ] || fail "usage: windows-release.sh --msi VERSION FOLDER MSI"
  [ -d "$3" ] || fail "no release folder $3"
  release_files "$3" "$4.files"
  make_msi "$2" "$(cd "$3" && pwd)" "$4.files" "$4"
  rm -f "$4.files"
  printf '%s\n' "$4"
  exit 0
fi

build=$(cd "${1:-$root/build-win}" && pwd)
out=${2:-$build/release}
version=$(sed -n 's/^project(Caselift VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"
name=caselift-$version-win64
bin=$build/bin
dir=$out/$name
zip=$out/$name.zip
msi=$out/$name.msi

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

# One list of the folder's files for the zip and the package.
list=$out/$name.files
release_files "$dir" "$list"

# The zip holds the folder itself, its files in a fixed order with a fixed
# time, so the same build gives the same archive.
rm -f "$zip.tmp"
/usr/bin/python3 - "$out" "$name" "$zip.tmp" "$list" <<'PY'
import sys, zipfile

out, name, target, listing = sys.argv[1:]
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for path in open(listing).read().splitlines():
        info = zipfile.ZipInfo(f"{name}/{path}", (2024, 1, 1, 0, 0, 0))
        info.external_attr = 0o644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(f"{out}/{name}/{path}", "rb") as data:
            z.writestr(info, data.read(), compresslevel=9)
PY
mv "$zip.tmp" "$zip"

make_msi "$version" "$dir" "$list" "$msi"
rm -f "$list"
printf '%s\n%s (%s)\n%s (%s)\n' "$dir" "$zip" "$(du -h "$zip" | cut -f1)" "$msi" "$(du -h "$msi" | cut -f1)"
