#!/usr/bin/python3
"""Every function a program or DLL of a folder imports from a DLL of that
folder is exported by it: read from `objdump -p` of each, as the Windows
loader would resolve them. Prints each unresolved import; exit status 1
when there is one.

    pe_links.py OBJDUMP FOLDER
"""
import os
import re
import subprocess
import sys


def tables(objdump, path):
    """The imports of a PE file (DLL name, lowercase → member names) and its exports."""
    text = subprocess.run([objdump, "-p", path], capture_output=True, text=True, check=True).stdout
    imports, exports = {}, set()
    dll, in_exports = None, False
    for line in text.splitlines():
        if m := re.match(r"\s*DLL Name: (\S+)", line):
            dll, in_exports = m.group(1).lower(), False
            imports.setdefault(dll, set())
        elif line.startswith("[Ordinal/Name Pointer] Table"):
            dll, in_exports = None, True
        elif in_exports and (m := re.match(r"\s*\[\s*\d+\] (\S+)", line)):
            exports.add(m.group(1))
        elif dll and (m := re.match(r"\s*[0-9a-f]+\s+\d+\s+(\S+)", line)):
            imports[dll].add(m.group(1))
        elif not line.strip() and dll and imports[dll]:
            dll = None  # the end of this DLL's list
    return imports, exports


def main(objdump, folder):
    files = {}
    for top, _, names in os.walk(folder):
        for name in names:
            if name.lower().endswith((".exe", ".dll")):
                files[os.path.join(top, name)] = name.lower()
    read = {path: tables(objdump, path) for path in files}
    exports_of = {}
    for path, name in files.items():
        if os.path.dirname(path) == folder.rstrip("/"):
            exports_of[name] = read[path][1]
    problems = 0
    for path, (imports, _) in sorted(read.items()):
        for dll, members in sorted(imports.items()):
            if dll not in exports_of:
                continue  # a system DLL, or one the imports test reports
            for member in sorted(members - exports_of[dll]):
                print(f"{os.path.relpath(path, folder)} imports {member} from {dll}, which does not export it")
                problems += 1
    count = sum(len(m) for imports, _ in read.values() for d, m in imports.items() if d in exports_of)
    if problems:
        return 1
    print(f"all {count} imports of {len(files)} programs and DLLs from the folder's own DLLs are exported by them")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
