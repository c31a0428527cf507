#!/usr/bin/python3
"""Small readers the Windows tests' scripts use on this machine's Python:

    host_tools.py part ZIP NAME     one part of a zip archive (a workbook), to
                                    standard output
    host_tools.py parts ZIP         the names of its parts, sorted, one a line
    host_tools.py extract ZIP DIR   the archive unpacked into DIR
    host_tools.py case-title CASE   the title of a case file (JSON)
"""
import json
import sys
import zipfile


def part(archive, name):
    sys.stdout.buffer.write(zipfile.ZipFile(archive).read(name))


def parts(archive):
    print("\n".join(sorted(zipfile.ZipFile(archive).namelist())))


def extract(archive, folder):
    zipfile.ZipFile(archive).extractall(folder)


def case_title(case):
    with open(case, encoding="utf-8") as f:
        print(json.load(f)["title"])


COMMANDS = {"part": part, "parts": parts, "extract": extract, "case-title": case_title}

if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in COMMANDS:
        sys.exit(__doc__)
    COMMANDS[sys.argv[1]](*sys.argv[2:])
