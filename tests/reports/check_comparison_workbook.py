#!/usr/bin/python3
"""The comparison workbook end to end: caselift-report --compare writes it for
the two bundled example cases and for pairs of small cases made here (values
at the tolerance's edge, a base of 0, values only one case gives, streams and
components added and removed; values at the edges of an office suite's
approximate subtraction); LibreOffice opens each, recalculates every formula
and saves it again, and openpyxl reads both files:

- every formula is still there, and its result after the recalculation is
  the result stored with it;
- every other cell holds what it held;
- a stored result made wrong on purpose comes back right (so LibreOffice
  did recalculate);
- with the tolerance cell changed in the file, the recalculated count of
  differing values is the count caselift-report gives at that tolerance.

    check_comparison_workbook.py CASELIFT_REPORT BASE_JSON CASE_JSON
"""
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

import openpyxl

failures = []

# LibreOffice recalculates an .xlsx on load only when told to (it trusts
# the stored results otherwise): "always" for both file kinds.
RECALCULATE = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema"
           xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="ODFRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
"""


def check(condition, text):
    if not condition:
        failures.append(text)


def stream(name, mass_flow, temperature=25.0, fractions=(0.5, 0.5)):
    return {"name": name, "mass_flow": mass_flow, "molar_flow": 60.0, "actual_volume_flow": 20.0,
            "temperature": temperature, "pressure": 101.325, "mass_density": 50.0,
            "mass_fractions": list(fractions)}


def edge_cases(folder):
    """A base and a changed case whose differences sit at the edges."""
    base = {"title": "Края", "property_package": "Peng-Robinson", "components": ["Methane", "Ethane"],
            "material_streams": [stream("На допуске", 100.0), stream("Ниже допуска", 100.0),
                                 stream("С нуля", 0.0), stream("Отрицательный", 100.0, temperature=-20.0),
                                 stream("Без температуры", 100.0, temperature=None), stream("Удален", 1.0)]}
    case = {"title": "Края, вариант", "property_package": "Peng-Robinson",
            "components": ["Methane", "Ethane", "Methanol"],
            "material_streams": [stream("На допуске", 101.0, fractions=(0.5, 0.5, 0.0)),
                                 stream("Ниже допуска", 100.99, fractions=(0.5, 0.5, 0.0)),
                                 stream("С нуля", 1e-9, fractions=(0.5, 0.5, 0.0)),
                                 stream("Отрицательный", 100.0, temperature=-20.5, fractions=(0.5, 0.5, 0.0)),
                                 stream("Без температуры", 100.0, temperature=31.5, fractions=(0.5, 0.5)),
                                 stream("Добавлен", 2.0, fractions=(0.0, 0.0, 1.0))]}
    return [written(folder, "края.json", base), written(folder, "края-вариант.json", case)]


def written(folder, name, description):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(description, f, ensure_ascii=False)
    return path


# Pairs of values at the edges of an office suite's approximate arithmetic:
# a difference below 2^-48 of both numbers is 0, except between two
# different whole numbers that a double holds exactly.
APPROXIMATE = [("1 и 1+2^-48", 1.0, 1.0 + 2.0 ** -48, True),
               ("2^52 и 2^52+1", 2.0 ** 52, 2.0 ** 52 + 1, True),
               ("1e15 и 1e15+1", 1e15, 1e15 + 1, True),
               ("1 и 1+2^-50", 1.0, 1.0 + 2.0 ** -50, False),
               ("-1 и -(1+2^-50)", -1.0, -(1.0 + 2.0 ** -50), False),
               ("2^53 и 2^53+2", 2.0 ** 53, 2.0 ** 53 + 2, False)]


def approximate_cases(folder):
    """A base and a changed case whose every property is one of the pairs."""
    def case(title, which):
        streams = []
        for name, base, value, _ in APPROXIMATE:
            v = (base, value)[which]
            streams.append({"name": name, "mass_flow": v, "molar_flow": v, "actual_volume_flow": v,
                            "temperature": v, "pressure": v, "mass_density": v, "mass_fractions": [1.0]})
        return {"title": title, "property_package": "Peng-Robinson", "components": ["Methane"],
                "material_streams": streams}
    return [written(folder, "приближенно.json", case("Приближенно", 0)),
            written(folder, "приближенно-вариант.json", case("Приближенно, вариант", 1))]


def compare(report, base, case, out, tolerance="1", check_status=None):
    """caselift-report --compare; with check_status, also --check, which must
    end with that status."""
    command = [report, "--compare", base, case, "-o", out, "--tolerance", tolerance]
    if check_status is not None:
        command.append("--check")
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(run.returncode == (check_status or 0),
          "%s: status %d\n%s" % (" ".join(command[1:]), run.returncode, run.stdout.decode()))


def with_changed_cells(source, target, changes):
    """A copy of `source` with the XML of some parts changed: {part: [(old, new)]}."""
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            for old, new in changes.get(item.filename, []):
                check(old in data, "%s: %r not found in %s" % (source, old, item.filename))
                data = data.replace(old, new, 1)
            zout.writestr(item, data)


def recalculated(folder, books):
    """Each workbook opened, recalculated and saved again by LibreOffice."""
    profile = os.path.join(folder, "lo-profile")
    os.makedirs(os.path.join(profile, "user"), exist_ok=True)
    with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w", encoding="utf-8") as f:
        f.write(RECALCULATE)
    out = os.path.join(folder, "recalculated")
    converted = subprocess.run(
        ["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--convert-to",
         "xlsx:Calc MS Excel 2007 XML", "--outdir", out] + books,
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=400)
    output = converted.stdout.decode("utf-8", "replace")
    check(converted.returncode == 0, "soffice failed: " + output)
    check("Error" not in output, "soffice reported: " + output)
    return {book: os.path.join(out, os.path.basename(book)) for book in books}


def same_number(a, b):
    return isinstance(a, (int, float)) and isinstance(b, (int, float)) and \
        math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-300)


def formula_text(formula):
    # LibreOffice writes sheet names without quotes where they need none.
    return formula.replace("'", "")


def agree(ours_path, theirs_path):
    """Every cell of ours against LibreOffice's recalculated copy."""
    ours, ours_stored = openpyxl.load_workbook(ours_path), openpyxl.load_workbook(ours_path, data_only=True)
    theirs, theirs_values = openpyxl.load_workbook(theirs_path), openpyxl.load_workbook(theirs_path, data_only=True)
    check(ours.sheetnames == theirs.sheetnames, "%s: sheets %r, LibreOffice %r" % (ours_path, ours.sheetnames,
                                                                                  theirs.sheetnames))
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
                    stored = ours_stored[ws.title][cell.coordinate].value
                    check(theirs_cell.data_type == "f" and
                          formula_text(theirs_cell.value) == formula_text(cell.value),
                          "%s: formula %r, after LibreOffice %r" % (where, cell.value, theirs_cell.value))
                    check(same_number(stored, value), "%s: stored %r, recalculated %r" % (where, stored, value))
                elif isinstance(cell.value, (int, float)):
                    check(same_number(cell.value, value), "%s: %r, after LibreOffice %r" % (where, cell.value, value))
                else:
                    check(cell.value == value, "%s: %r, after LibreOffice %r" % (where, cell.value, value))
    check(formulas > 0, ours_path + ": no formula")
    return formulas


def stored_count(path):
    """The count of differing values of case 1 on «Сводка», as stored."""
    return openpyxl.load_workbook(path, data_only=True)["Сводка"]["C15"].value


def main():
    report, base, case = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="caselift-comparison-") as tmp:
        edge_base, edge_case = edge_cases(tmp)
        books = {"example": os.path.join(tmp, "пример.xlsx"), "edges": os.path.join(tmp, "края.xlsx"),
                 "edges at 5": os.path.join(tmp, "края-5.xlsx"), "approximate": os.path.join(tmp, "приближенно.xlsx")}
        compare(report, base, case, books["example"])
        compare(report, edge_base, edge_case, books["edges"])
        compare(report, edge_base, edge_case, books["edges at 5"], tolerance="5")
        # At tolerance 0 every pair that an office suite does not take for
        # equal differs in all six properties, and --check says so.
        compare(report, *approximate_cases(tmp), books["approximate"], tolerance="0", check_status=3)
        if not all(os.path.exists(book) for book in books.values()):
            return
        differing_pairs = sum(1 for pair in APPROXIMATE if pair[3])
        check(stored_count(books["approximate"]) == 6 * differing_pairs,
              "approximate: %r differing, expected %d" % (stored_count(books["approximate"]), 6 * differing_pairs))

        # What the edges must give: at the tolerance, from 0, the temperature
        # of a negative base (2.5 %), and one case giving what the other does
        # not; not the value just below the tolerance. At 5 %: from 0 and
        # the value one case gives.
        check(stored_count(books["edges"]) == 4, "edges: %r differing, expected 4" % stored_count(books["edges"]))
        check(stored_count(books["edges at 5"]) == 2,
              "edges at 5 %%: %r differing, expected 2" % stored_count(books["edges at 5"]))

        # A result made wrong, and the tolerance cell changed to 5 %.
        canary = os.path.join(tmp, "неверный-результат.xlsx")
        with_changed_cells(books["example"], canary,
                           {"xl/worksheets/sheet1.xml": [(b"<f>D4-$C4</f><v>", b"<f>D4-$C4</f><v>12345")]})
        tolerance = os.path.join(tmp, "допуск-5.xlsx")
        with zipfile.ZipFile(books["edges"]) as z:
            summary = z.read("xl/worksheets/sheet2.xml")
        cell = re.search(rb'<c r="B1"[^>]*><v>([^<]*)</v>', summary)
        check(cell is not None, "no tolerance cell B1 on «Сводка»")
        if cell is not None:
            with_changed_cells(books["edges"], tolerance,
                               {"xl/worksheets/sheet2.xml": [(cell.group(0), cell.group(0).replace(
                                   b"<v>" + cell.group(1) + b"</v>", b"<v>0.05</v>"))]})

        after = recalculated(tmp, [books["example"], books["edges"], books["approximate"], canary, tolerance])
        for name in ("example", "edges", "approximate"):
            agree(books[name], after[books[name]])
        fixed = openpyxl.load_workbook(after[canary], data_only=True)["Сравнение"]["E4"].value
        stored = openpyxl.load_workbook(books["example"], data_only=True)["Сравнение"]["E4"].value
        check(same_number(fixed, stored), "a wrong stored result stayed %r (LibreOffice did not recalculate)" % fixed)
        check(stored_count(after[tolerance]) == stored_count(books["edges at 5"]),
              "with the tolerance cell at 5 %%: %r differing, caselift-report at 5 %%: %r" %
              (stored_count(after[tolerance]), stored_count(books["edges at 5"])))


if __name__ == "__main__":
    main()
    for text in failures:
        print("FAIL:", text)
    sys.exit(1 if failures else 0)
