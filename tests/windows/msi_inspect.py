#!/usr/bin/python3
"""Readers for the MSI package's checks:

    msi_inspect.py same-as-zip ZIP DIR [FILE...]  DIR holds the zip's files byte
                                                  for byte, and besides them
                                                  only the FILEs named
    msi_inspect.py shortcut LNK                   a shortcut's target and
                                                  working directory, a line
                                                  each
    msi_inspect.py codes MSI...                   every code of the packages
                                                  (product, upgrade,
                                                  components), as written and
                                                  as Windows Installer keys
                                                  the registry by them
"""
import os, struct, subprocess, sys, zipfile

def same_as_zip(zip_path, folder, *extra):
    with zipfile.ZipFile(zip_path) as z:
        want = {i.filename.split("/", 1)[1]: z.read(i) for i in z.infolist() if not i.is_dir()}
    have = {os.path.relpath(os.path.join(d, f), folder).replace(os.sep, "/")
            for d, _, files in os.walk(folder) for f in files}
    problems = [f"missing: {p}" for p in sorted(want.keys() - have)]
    problems += [f"not in the zip: {p}" for p in sorted(have - want.keys() - set(extra))]
    problems += [f"unlike the zip's: {p}" for p in sorted(want.keys() & have)
                 if open(os.path.join(folder, p), "rb").read() != want[p]]
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0

def shortcut(path):
    data = open(path, "rb").read()
    flags, = struct.unpack_from("<I", data, 0x14)
    unicode = flags & 0x80
    def text(at, wide):
        end = at
        while data[end:end + wide] != bytes(wide):
            end += wide
        return data[at:end].decode("utf-16-le" if wide == 2 else "cp1252")
    pos, target = 0x4C, ""
    if flags & 0x01:  # the target as an item list
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    if flags & 0x02:  # the target as a local path
        size, header, info_flags, _, base, _, suffix = struct.unpack_from("<7I", data, pos)
        if info_flags & 1:
            if header >= 0x24:
                base, suffix = struct.unpack_from("<2I", data, pos + 28)
                target = text(pos + base, 2) + text(pos + suffix, 2)
            else:
                target = text(pos + base, 1) + text(pos + suffix, 1)
        pos += size
    strings = {}
    for bit in (0x04, 0x08, 0x10, 0x20, 0x40):  # description, relative path, working directory, ...
        if flags & bit:
            count = struct.unpack_from("<H", data, pos)[0] * (2 if unicode else 1)
            # Wine counts the terminating NUL too, Windows does not.
            strings[bit] = data[pos + 2:pos + 2 + count].decode("utf-16-le" if unicode else "cp1252").rstrip("\0")
            pos += 2 + count
    print(target)
    print(strings.get(0x10, ""))
    return 0

def codes(*packages):
    def table(msi, name):
        rows = subprocess.run(["msiinfo", "export", msi, name], capture_output=True, text=True, check=True).stdout
        return [line.split("\t") for line in rows.splitlines()[3:]]
    found = set()
    for msi in packages:
        found |= {row[1] for row in table(msi, "Property") if row[0] in ("ProductCode", "UpgradeCode")}
        found |= {row[1] for row in table(msi, "Component") if len(row) > 1 and row[1]}
    for code in sorted(found):
        g = code.strip("{}").replace("-", "").upper()
        print(code.strip("{}").upper())
        print(g[7::-1] + g[11:7:-1] + g[15:11:-1] + "".join(g[i + 1] + g[i] for i in range(16, 32, 2)))
    return 0

command, *args = sys.argv[1:]
sys.exit({"same-as-zip": same_as_zip, "shortcut": shortcut, "codes": codes}[command](*args))
