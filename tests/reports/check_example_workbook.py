#!/usr/bin/python3
"""The bundled example end to end: caselift-report writes the workbook of
examples/cases/gas_plant.json, LibreOffice converts it to CSV (so the file must
open without error), and every cell is compared with the case description:
properties rounded to 2 decimals, fractions to 4, absent values empty. Also
checks that every full fraction sequence of the example sums to 1.

    check_example_workbook.py CASELIFT_REPORT CASE_JSON
"""
import csv
import json
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import libreoffice  # noqa: E402

PROPERTIES = [("Массовый расход, кг/ч", "mass_flow"), ("Молярный расход, кгмоль/ч", "molar_flow"),
              ("Фактический объемный расход, м3/ч", "actual_volume_flow"), ("Температура, °C", "temperature"),
              ("Давление, kPa", "pressure"), ("Плотность массы, кг/м3", "mass_density")]

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)


def same_number(cell, expected, where):
    try:
        got = float(cell)
    except ValueError:
        check(False, "%s: %r is not a number (expected %r)" % (where, cell, expected))
        return
    check(math.isclose(got, expected, rel_tol=1e-12, abs_tol=1e-12), "%s: %r, expected %r" % (where, cell, expected))


def main():
    report, case_path = sys.argv[1], sys.argv[2]
    with open(case_path, encoding="utf-8") as f:
        case = json.load(f)
    # A component is its name, or an object with its name and molecular weight.
    comps = [c if isinstance(c, str) else c["name"] for c in case["components"]]
    streams = case["material_streams"]

    for s in streams:
        if len(s["mass_fractions"]) == len(comps):
            check(abs(sum(s["mass_fractions"]) - 1.0) < 1e-9, "fractions of %s sum to %r" % (s["name"], sum(s["mass_fractions"])))
    check(any(s["temperature"] is None for s in streams), "the example has no stream without a temperature")
    check(any(len(s["mass_fractions"]) < len(comps) for s in streams), "the example has no short fraction sequence")

    with tempfile.TemporaryDirectory(prefix="caselift-example-") as tmp:
        book = os.path.join(tmp, "gas_plant.xlsx")
        subprocess.run([report, case_path, "-o", book], check=True, stdout=subprocess.DEVNULL)
        seen, output = libreoffice.convert([book], "csv:Text - txt - csv (StarCalc):44,34,76,1", tmp)
        failures.extend(seen)
        csv_path = os.path.join(tmp, "gas_plant.csv")
        if not os.path.exists(csv_path):
            failures.append("soffice wrote no CSV: " + output)
            return
        with open(csv_path, encoding="utf-8", newline="") as f:
            rows = list(csv.reader(f))

    names = [s["name"] for s in streams]
    check(rows[0] == ["Параметр"] + names, "row 1: %r" % rows[0])
    for r, (label, key) in enumerate(PROPERTIES, start=2):
        row = rows[r - 1]
        check(row[0] == label, "row %d label %r" % (r, row[0]))
        for s, cell in zip(streams, row[1:]):
            where = "row %d, %s" % (r, s["name"])
            if s[key] is None:
                check(cell == "", "%s: %r, expected empty" % (where, cell))
            else:
                same_number(cell, round(s[key], 2), where)
    check(all(c == "" for c in rows[7]), "row 8 is not blank: %r" % rows[7])
    check(rows[8] == ["Состав, массовые доли"] + names, "row 9: %r" % rows[8])
    check(len(rows) == 9 + len(comps), "%d rows, expected %d" % (len(rows), 9 + len(comps)))
    for i, comp in enumerate(comps):
        row = rows[9 + i]
        check(row[0] == comp, "row %d label %r" % (10 + i, row[0]))
        for s, cell in zip(streams, row[1:]):
            where = "row %d, %s" % (10 + i, s["name"])
            if i < len(s["mass_fractions"]):
                same_number(cell, round(s["mass_fractions"][i], 4), where)
            else:
                check(cell == "", "%s: %r, expected empty" % (where, cell))


if __name__ == "__main__":
    main()
    for text in failures:
        print("FAIL:", text)
    sys.exit(1 if failures else 0)
