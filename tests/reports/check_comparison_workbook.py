#!/usr/bin/python3
"""The comparison workbook end to end: caselift-report --compare writes it for
the two bundled example cases, for a comparison of 200 streams of 50
components and for pairs of small cases made here (values at the
tolerance's edge, a base of 0, values only one case gives, streams and
components added and removed; values at the edges of an office suite's
approximate subtraction; differences and relative changes that overflow,
stored without a result). LibreOffice and Gnumeric each open every workbook,
recalculate every formula and save it again (tests/tools/recalculate.py),
and openpyxl reads both files:

- every formula is still there, and its result after the recalculation is
  the result stored with it (Gnumeric's within a relative 1e-12: it
  computes in long double, and it subtracts exactly, so the pairs at the
  edges of the approximate subtraction are LibreOffice's alone);
- every other cell holds what it held;
- a stored result made wrong on purpose comes back right (so each reader
  did recalculate);
- with the tolerance cell changed in the file, the recalculated count of
  differing values is the count caselift-report gives at that tolerance.

    check_comparison_workbook.py CASELIFT_REPORT BASE_JSON CASE_JSON
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import zipfile

import openpyxl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import recalculate  # noqa: E402

failures = []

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


def overflow_cases(folder):
    """A base and a changed case whose Δ (-max to +max) or Δ % (from the
    smallest double, or by far the largest ratio a double holds) overflows
    or nearly does."""
    def case(title, values):
        return {"title": title, "property_package": "Peng-Robinson", "components": ["Methane"],
                "material_streams": [stream(name, value, fractions=(1.0,)) for name, value in values]}
    base = case("Переполнение", [("Вверх", -1.7976931348623157e308), ("С малого", 5e-324), ("Огромное", 1e-300)])
    changed = case("Переполнение, вариант", [("Вверх", 1.7976931348623157e308), ("С малого", 1.0),
                                             ("Огромное", 1e7)])
    return [written(folder, "переполнение.json", base), written(folder, "переполнение-вариант.json", changed)]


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


def agree(book, copy, reader):
    for problem in recalculate.agree(book, copy, reader):
        failures.append(problem)


def stored_count(path):
    """The count of differing values of case 1 on «Сводка», as stored."""
    return recalculate.load(path, True)["Сводка"]["C15"].value


def scale_cases(folder):
    """Two cases of 200 streams and 50 components, every value of one
    different from the other's."""
    generator = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench", "gen_case.py")
    paths = []
    for name, seed in (("200x50.json", 1), ("200x50-вариант.json", 2)):
        path = os.path.join(folder, name)
        subprocess.run([sys.executable, generator, "200", "50", "-o", path, "--seed", str(seed)], check=True)
        paths.append(path)
    return paths


def main():
    report, base, case = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="caselift-comparison-") as tmp:
        edge_base, edge_case = edge_cases(tmp)
        books = {"example": os.path.join(tmp, "пример.xlsx"), "edges": os.path.join(tmp, "края.xlsx"),
                 "edges at 5": os.path.join(tmp, "края-5.xlsx"), "approximate": os.path.join(tmp, "приближенно.xlsx"),
                 "200x50": os.path.join(tmp, "200x50.xlsx"), "overflow": os.path.join(tmp, "переполнение.xlsx")}
        compare(report, base, case, books["example"])
        compare(report, edge_base, edge_case, books["edges"])
        compare(report, edge_base, edge_case, books["edges at 5"], tolerance="5")
        # At tolerance 0 every pair that an office suite does not take for
        # equal differs in all six properties, and --check says so.
        compare(report, *approximate_cases(tmp), books["approximate"], tolerance="0", check_status=3)
        compare(report, *scale_cases(tmp), books["200x50"])
        compare(report, *overflow_cases(tmp), books["overflow"])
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
        check(stored_count(books["overflow"]) == 3,
              "overflow: %r differing, expected 3" % stored_count(books["overflow"]))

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

        stored = openpyxl.load_workbook(books["example"], data_only=True)["Сравнение"]["E4"].value
        for reader, recalculated, alike in (
                ("LibreOffice", recalculate.libreoffice, ("example", "edges", "approximate", "200x50", "overflow")),
                ("Gnumeric", recalculate.gnumeric, ("example", "edges", "200x50", "overflow"))):
            after = recalculated(tmp, [books[name] for name in alike] + [canary, tolerance])
            for name in alike:
                agree(books[name], after[books[name]], reader)
            fixed = recalculate.load(after[canary], True)["Сравнение"]["E4"].value
            check(recalculate.same_number(fixed, stored),
                  "%s: a wrong stored result stayed %r (no recalculation)" % (reader, fixed))
            check(stored_count(after[tolerance]) == stored_count(books["edges at 5"]),
                  "%s, with the tolerance cell at 5 %%: %r differing, caselift-report at 5 %%: %r" %
                  (reader, stored_count(after[tolerance]), stored_count(books["edges at 5"])))


if __name__ == "__main__":
    main()
    for text in failures:
        print("FAIL:", text)
    sys.exit(1 if failures else 0)
