"""Recalculating readers for the tests: LibreOffice and Gnumeric open a
workbook, recalculate every formula and save it again, and `agree` compares
each cell of the workbook as written with the recalculated copy, through
openpyxl:

    import recalculate
    copies = recalculate.libreoffice(folder, [book, ...])   # {book: its copy}
    copies = recalculate.gnumeric(folder, [book, ...])
    problems = recalculate.agree(book, copies[book], "Gnumeric")   # [] when alike
    workbook = recalculate.load(copy, data_only=True)        # openpyxl, quietly

A formula must still be there (LibreOffice keeps its text; Gnumeric writes
its own spelling, so only that there is one is checked) and its result after
the recalculation must be the result stored with it, within a relative 1e-12
(Gnumeric computes in long double); every other cell must hold what it held.
A formula stored without a result (one whose result no double can hold)
must come out as an error; Gnumeric, which computes in long double, may
give a number instead (the overflowing difference, and what follows from
it, such as its ratio to a number as large).
"""
import datetime
import math
import os
import subprocess
import warnings

import openpyxl

RELATIVE = 1e-12

# LibreOffice recalculates an .xlsx on load only when told to (it trusts
# the stored results otherwise): "always" for both file kinds.
_RECALCULATE = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema"
           xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="ODFRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
"""


def libreoffice(folder, books):
    """Each workbook opened, recalculated and saved again by LibreOffice, into
    folder/libreoffice/; {book: copy}. Fails with RuntimeError when soffice
    fails or reports an error."""
    profile = os.path.join(folder, "lo-profile")
    os.makedirs(os.path.join(profile, "user"), exist_ok=True)
    with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w", encoding="utf-8") as f:
        f.write(_RECALCULATE)
    out = os.path.join(folder, "libreoffice")
    converted = subprocess.run(
        ["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--convert-to",
         "xlsx:Calc MS Excel 2007 XML", "--outdir", out] + list(books),
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=400)
    output = converted.stdout.decode("utf-8", "replace")
    if converted.returncode != 0 or "Error" in output:
        raise RuntimeError("soffice failed: " + output)
    return {book: os.path.join(out, os.path.basename(book)) for book in books}


def gnumeric(folder, books, tolerated=()):
    """Each workbook opened, recalculated and saved again by Gnumeric
    (ssconvert --recalc), into folder/gnumeric/; {book: copy}. Fails with
    RuntimeError when ssconvert fails or says anything but a line holding one
    of the texts `tolerated` (what Gnumeric cannot do by its nature)."""
    out = os.path.join(folder, "gnumeric")
    os.makedirs(out, exist_ok=True)
    copies = {}
    for book in books:
        copy = os.path.join(out, os.path.basename(book))
        converted = subprocess.run(["ssconvert", "--recalc", book, copy], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, timeout=400)
        output = "\n".join(line for line in converted.stdout.decode("utf-8", "replace").strip().splitlines()
                           if not any(text in line for text in tolerated))
        if converted.returncode != 0 or output:
            raise RuntimeError("ssconvert --recalc %s: %s" % (book, output))
        copies[book] = copy
    return copies


def same_number(a, b):
    return isinstance(a, (int, float)) and isinstance(b, (int, float)) and \
        math.isclose(a, b, rel_tol=RELATIVE, abs_tol=1e-300)


def _same_value(a, b):
    if isinstance(a, datetime.datetime) and isinstance(b, datetime.datetime):
        return abs(a - b) < datetime.timedelta(milliseconds=1)
    if isinstance(a, (int, float)):
        return same_number(a, b)
    return a == b


def _no_result(value, reader):
    """What a recalculation by `reader` may make of a formula whose result no
    double holds."""
    if isinstance(value, str):
        return value.startswith("#")
    return reader == "Gnumeric" and isinstance(value, (int, float))


def _formula_text(formula):
    # LibreOffice writes sheet names without quotes where they need none.
    return formula.replace("'", "")


def load(path, data_only):
    with warnings.catch_warnings():
        # Gnumeric's copies lack a default style, which openpyxl notes.
        warnings.simplefilter("ignore")
        return openpyxl.load_workbook(path, data_only=data_only)


def agree(ours_path, theirs_path, reader):
    """What differs between the workbook as written and `reader`'s
    recalculated copy, one line each."""
    problems = []
    ours, ours_stored = load(ours_path, False), load(ours_path, True)
    theirs, theirs_values = load(theirs_path, False), load(theirs_path, True)
    if ours.sheetnames != theirs.sheetnames:
        return ["%s: sheets %r, %s %r" % (ours_path, ours.sheetnames, reader, theirs.sheetnames)]
    formulas = 0
    for ws in ours.worksheets:
        for row in ws.iter_rows():
            for cell in row:
                if cell.__class__.__name__ == "MergedCell" or cell.value is None:
                    continue
                where = "%s!%s" % (ws.title, cell.coordinate)
                theirs_cell = theirs[ws.title][cell.coordinate]
                value = theirs_values[ws.title][cell.coordinate].value
                if cell.data_type == "f":
                    formulas += 1
                    if theirs_cell.data_type != "f" or (
                            reader == "LibreOffice" and _formula_text(theirs_cell.value) != _formula_text(cell.value)):
                        problems.append("%s: formula %r, after %s %r" % (where, cell.value, reader, theirs_cell.value))
                    stored = ours_stored[ws.title][cell.coordinate].value
                    if stored is None or stored == "":
                        if not _no_result(value, reader):
                            problems.append("%s: stored without a result, %s gives %r" % (where, reader, value))
                    elif not same_number(stored, value):
                        problems.append("%s: stored %r, %s %r" % (where, stored, reader, value))
                elif not _same_value(cell.value, value):
                    problems.append("%s: %r, after %s %r" % (where, cell.value, reader, value))
    if formulas == 0:
        problems.append(ours_path + ": no formula")
    return problems
