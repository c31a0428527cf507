#!/usr/bin/python3
# release_files.py PRODUCT_CODE LISTING: the release folder's files (LISTING,
# one path a line, relative to the folder) as WiX components, on standard
# output; make_msi.cmake gives wixl the fragment with caselift.wxs.
#
# The files as WiX components: one component per folder,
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
