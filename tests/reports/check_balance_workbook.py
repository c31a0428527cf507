#!/usr/bin/python3
"""The material balance of the example case as a user gets it:
caselift-report --balance writes it, and it is checked against the case file
itself, each number worked out here from the case file's own values:

- «Потоки»: every row of the template for every stream, in its unit; «—»
  where the case file has no number (null, a missing field, the
  simulator's empty value, a stream not solved);
- «Состав»: per component its molar mass, per stream кг/ч, % масс., м³/ч at
  20 °C and % об., and the row «Итого»;
- «Энергетические потоки»: every duty in kW;
- «Сведение баланса»: the inlets and outlets, the totals, the difference
  and its share, highlighted beyond the tolerance, and «не вычисляется»
  where a flow is missing.

Each reader of READERS reads the saved workbook (openpyxl as it is, and the
workbook as LibreOffice and as Gnumeric opened and saved it again), and every reader must
find the same. Then LibreOffice prints it to PDF, read back with pdfinfo and
pdftotext: A3 landscape pages, as many as «Листов» says, and on every page
the document code, the sheet's repeated header and labels, and its own
number under «Лист».

    check_balance_workbook.py CASELIFT_REPORT GAS_PLANT_JSON RICH_FEED_JSON TEMPLATE_JSON
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import openpyxl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import libreoffice  # noqa: E402
import recalculate  # noqa: E402
from pdf_pages import A3_LANDSCAPE, page_count, page_sizes, sheet_number, sheet_total, words  # noqa: E402

DASH = "—"
EMPTY = (-32767.0, -32768.0)
# The molar volume of an ideal gas at 20 °C and 101.325 kPa, worked out here.
V20 = 8.314462618 * 293.15 / 101.325
# The units the example's template names: factor and offset from the case
# file's own unit.
UNITS = {"kg/h": (1, 0), "t/h": (1e-3, 0), "kgmole/h": (1, 0), "km3/d@20C": (V20 * 24 / 1000, 0),
         "m3/h": (1, 0), "C": (1, 0), "MPa": (1e-3, 0), "kg/m3": (1, 0), "kg/kgmole": (1, 0), "kJ/kg": (1, 0),
         "kW": (1 / 3600, 0), "cP": (1, 0), "fraction": (1, 0), "%": (100, 0)}
NAMES = {"vapour_fraction": "Доля пара", "temperature": "Температура", "pressure": "Давление",
         "mass_flow": "Массовый расход", "molar_flow": "Молярный расход",
         "actual_volume_flow": "Фактический объемный расход", "mass_density": "Плотность массы",
         "molecular_weight": "Молекулярная масса", "mass_enthalpy": "Массовая энтальпия",
         "heat_flow": "Тепловой поток", "viscosity": "Вязкость", "molar_fractions": "Мольные доли компонентов",
         "component_mass_flows": "Покомпонентный массовый расход"}
SHEETS = ["Потоки", "Состав", "Энергетические потоки", "Сведение баланса"]
# What every printed page of a sheet repeats: a word of its header rows and
# one of its label column.
REPEATED = {"Потоки": ("Параметр", "Температура"), "Состав": ("Компонент", "Methane"),
            "Энергетические потоки": ("Энергетический", "Q-100"), "Сведение баланса": ("Примечание", "Итого")}

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)


def number(value):
    """A value of the case file as the simulator gives it: a number, or None."""
    if isinstance(value, bool) or not isinstance(value, (int, float)) or value in EMPTY:
        return None
    return float(value)


def same(found, expected, where):
    if expected is None:
        check(found == DASH, "%s: %r where the case has no number" % (where, found))
    else:
        ok = isinstance(found, (int, float)) and abs(found - expected) <= 1e-9 * max(1.0, abs(expected))
        check(ok, "%s: %r, the case file gives %r" % (where, found, expected))


# ---------------------------------------------------------------------------
# Readers: a workbook into {sheet title: {(row, col): value}} and the fills.

def read_with_openpyxl(book, scratch):
    wb = openpyxl.load_workbook(book)
    cells, fills = {}, {}
    for ws in wb.worksheets:
        cells[ws.title] = {(c.row, c.column): c.value for row in ws.iter_rows() for c in row if c.value is not None}
        fills[ws.title] = {(c.row, c.column): c.fill.fgColor.rgb for row in ws.iter_rows() for c in row
                           if c.fill is not None and c.fill.fill_type == "solid"}
    return cells, fills


def read_after_libreoffice(book, scratch):
    """The workbook as LibreOffice opens it and saves it again."""
    out = os.path.join(scratch, "libreoffice")
    os.makedirs(out, exist_ok=True)
    seen, output = libreoffice.convert([book], "xlsx", out)
    failures.extend(seen)
    return read_with_openpyxl(os.path.join(out, os.path.basename(book)), scratch)


def read_after_gnumeric(book, scratch):
    """The workbook as Gnumeric opens it and saves it again. Gnumeric takes
    print titles of rows or of columns, not of both (the form Excel writes
    them in), and says so for each sheet; what it reads is the same."""
    try:
        copy = recalculate.gnumeric(scratch, [book], ("Multiple expressions are not supported in this context",))[book]
    except RuntimeError as e:
        failures.append(str(e))
        return {}, {}
    return read_with_openpyxl(copy, scratch)


READERS = {"openpyxl": read_with_openpyxl, "LibreOffice": read_after_libreoffice, "Gnumeric": read_after_gnumeric}


# ---------------------------------------------------------------------------
# The sheets, found by their captions (the page layout may make one column
# of the table two of the sheet, merged).

def column_of(cells, row, text):
    return next((c for (r, c), v in sorted(cells.items()) if r == row and v == text), None)


def rows_in_a(cells):
    return [(r, v) for (r, c), v in sorted(cells.items()) if c == 1]


def check_streams(cells, case, template, reader):
    streams = {s["name"]: s for s in case["material_streams"]}
    components = [c if isinstance(c, str) else c["name"] for c in case["components"]]
    wanted = [s["name"] for s in template["streams"]]
    cols = {}
    for s in template["streams"]:
        col = column_of(cells, 2, s["name"])
        check(col is not None, "%s «Потоки»: no column for %s" % (reader, s["name"]))
        if col is not None:
            cols[s["name"]] = col
            check(cells.get((1, col)) == s["number"], "%s «Потоки»: %s numbered %r" % (reader, s["name"],
                                                                                      cells.get((1, col))))
    check(sorted(cols.values()) == [cols[n] for n in wanted if n in cols], "%s «Потоки»: streams out of order" %
          reader)
    check(cells.get((1, 1)) == "Объемы газа — при 20 °C, 101,325 кПа", "%s «Потоки»: A1 %r" % (reader,
                                                                                            cells.get((1, 1))))
    labels = rows_in_a(cells)
    r = 0
    position = 0

    def next_row(label):
        nonlocal position
        while position < len(labels) and labels[position][1] != label:
            position += 1
        check(position < len(labels), "%s «Потоки»: no row %r" % (reader, label))
        found = labels[position][0] if position < len(labels) else None
        position += 1
        return found

    for row in template["rows"]:
        label = row.get("label", NAMES[row["quantity"]])
        r = next_row(label)
        if r is None:
            continue
        factor, offset = UNITS[row["unit"]]
        for name, col in cols.items():
            value = number(streams[name].get(row["quantity"])) if streams[name].get("solved", True) else None
            same(cells.get((r, col)), None if value is None else value * factor + offset,
                 "%s «Потоки» %s, %s" % (reader, name, label))
    for block in template["composition"]:
        next_row(NAMES[block["quantity"]])
        factor, _ = UNITS[block["unit"]]
        for i, component in enumerate(components):
            r = next_row(component)
            if r is None:
                continue
            for name, col in cols.items():
                values = streams[name].get(block["quantity"], [])
                value = number(values[i]) if i < len(values) else None
                same(cells.get((r, col)), None if value is None else value * factor,
                     "%s «Потоки» %s, %s of %s" % (reader, name, block["quantity"], component))


def check_composition(cells, case, template, reader):
    streams = {s["name"]: s for s in case["material_streams"]}
    components = case["components"]
    rows = {v: r for r, v in rows_in_a(cells)}
    for n, s in enumerate(template["streams"]):
        first = column_of(cells, 1, s["number"] + " — " + s["name"])
        check(first is not None, "%s «Состав»: no group for %s" % (reader, s["name"]))
        if first is None:
            continue
        group = [c for (r, c), v in sorted(cells.items()) if r == 2 and c >= first][:4]
        check([cells[(2, c)] for c in group] == ["кг/ч", "% масс.", "ст. м³/ч (20 °C, 101,325 кПа)", "% об."],
              "%s «Состав» %s: units %r" % (reader, s["name"], [cells.get((2, c)) for c in group]))
        stream = streams[s["name"]]
        sources = [("component_mass_flows", 1), ("mass_fractions", 100), ("component_molar_flows", V20),
                   ("molar_fractions", 100)]
        totals = [0.0] * 4
        for i, component in enumerate(components):
            name = component if isinstance(component, str) else component["name"]
            for k, (field, factor) in enumerate(sources):
                values = stream.get(field, [])
                value = number(values[i]) if i < len(values) else None
                if totals[k] is not None:
                    totals[k] = None if value is None else totals[k] + value * factor
                same(cells.get((rows[name], group[k])), None if value is None else value * factor,
                     "%s «Состав» %s, %s of %s" % (reader, s["name"], field, name))
        for k in range(4):
            same(cells.get((rows["Итого"], group[k])), totals[k], "%s «Состав» %s, Итого %d" % (reader, s["name"], k))
    for component in components:
        name = component if isinstance(component, str) else component["name"]
        own = None if isinstance(component, str) else number(component.get("molecular_weight"))
        if own is not None:
            same(cells.get((rows[name], 2)), own, "%s «Состав»: molar mass of %s" % (reader, name))


def check_energy(cells, case, reader):
    rows = {v: r for r, v in rows_in_a(cells)}
    for e in case.get("energy_streams", []):
        name = e if isinstance(e, str) else e["name"]
        duty = None if isinstance(e, str) else number(e.get("heat_flow"))
        same(cells.get((rows.get(name), 2)), None if duty is None else duty / 3600,
             "%s «Энергетические потоки» %s" % (reader, name))


def check_closure(cells, fills, case, template, reader):
    streams = {s["name"]: s for s in case["material_streams"]}
    closure = template["closure"]
    columns = {v: c for (r, c), v in cells.items() if r == 1}
    rows = {}
    for r, v in rows_in_a(cells):
        rows.setdefault(v, r)
    b, c_, d, e, f = (columns.get(t) for t in ("Приход, кг/ч", "Расход, кг/ч", "Небаланс, кг/ч", "Небаланс, %",
                                               "Примечание"))
    check(None not in (b, c_, d, e, f), "%s «Сведение баланса»: captions %r" % (reader, columns))
    if None in (b, c_, d, e, f):
        return

    def line(label, flows_in, flows_out):
        r = rows[label]
        where = "%s «Сведение баланса» %s" % (reader, label)
        total_in = None if None in flows_in else sum(flows_in)
        total_out = None if None in flows_out else sum(flows_out)
        same(cells.get((r, b)), total_in, where + ", in")
        same(cells.get((r, c_)), total_out, where + ", out")
        if total_in is None or total_out is None:
            check(str(cells.get((r, f))).startswith("не вычисляется: нет значения у потоков "),
                  "%s: note %r" % (where, cells.get((r, f))))
            check(cells.get((r, d)) == DASH, "%s: a difference %r" % (where, cells.get((r, d))))
            return
        same(cells.get((r, d)), total_in - total_out, where + ", difference")
        share = (total_in - total_out) / total_in * 100 if total_in else None
        if share is not None:
            same(cells.get((r, e)), share, where + ", share")
        beyond = share is None or abs(share) > closure["tolerance_percent"]
        check((fills.get((r, e)) == "FFFFC7CE") == beyond, "%s: highlighted %r at a share of %r" %
              (where, fills.get((r, e)), share))

    flow = [number(streams[n].get("mass_flow")) for n in closure["inlets"]]
    out = [number(streams[n].get("mass_flow")) for n in closure["outlets"]]
    line("Итого по массе", flow, out)
    for i, component in enumerate(case["components"]):
        name = component if isinstance(component, str) else component["name"]

        def at(n):
            values = streams[n].get("component_mass_flows", [])
            return number(values[i]) if i < len(values) else None
        line(name, [at(n) for n in closure["inlets"]], [at(n) for n in closure["outlets"]])


# ---------------------------------------------------------------------------
# On paper.

def check_pdf(book, scratch, sheets, code, reader_cells):
    out = os.path.join(scratch, "pdf")
    os.makedirs(out, exist_ok=True)
    seen, output = libreoffice.convert([book], "pdf", out)
    failures.extend(seen)
    pdf = os.path.join(out, os.path.splitext(os.path.basename(book))[0] + ".pdf")
    if not os.path.exists(pdf):
        failures.append("soffice wrote no PDF: " + output)
        return
    pages = page_count(pdf)
    first = reader_cells[sheets[0]]
    total = next((first.get((r + 1, c)) for (r, c), v in first.items() if v == "Листов"), None)
    check(pages == total, "%d pages printed, the inscription says %r" % (pages, total))
    for n, size in enumerate(page_sizes(pdf, pages), start=1):
        check(all(abs(a - b) < 0.5 for a, b in zip(size, A3_LANDSCAPE)), "page %d: %r pt" % (n, size))
    order = []
    for n in range(1, pages + 1):
        found = words(pdf, n)
        text = " ".join(w[0] for w in found)
        check(code in text, "page %d: no document code" % n)
        sheet = next((s for s in sheets if REPEATED[s][0] in text), None)
        check(sheet is not None, "page %d: none of the sheets' headers: %s" % (n, text[:200]))
        if sheet is None:
            continue
        if not order or order[-1] != sheet:
            order.append(sheet)
        check(REPEATED[sheet][1] in text, "page %d (%s): no labels" % (n, sheet))
        check(sheet_number(found) == str(n), "page %d: «Лист» %r" % (n, sheet_number(found)))
        check((sheet_total(found) == str(pages)) == (n == 1), "page %d: «Листов» %r" % (n, sheet_total(found)))
    check(order == sheets, "sheets printed in the order %r" % order)


def main():
    report, plant_json, rich_json, template_json = sys.argv[1:5]
    case = json.load(open(plant_json, encoding="utf-8"))
    rich = json.load(open(rich_json, encoding="utf-8"))
    template = json.load(open(template_json, encoding="utf-8"))
    with tempfile.TemporaryDirectory(prefix="caselift-balance-") as scratch:
        book = os.path.join(scratch, "баланс установки.xlsx")
        run = subprocess.run([report, "--balance", plant_json, "-t", template_json, "-o", book],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        check(run.returncode == 0, "caselift-report --balance: %d %s" % (run.returncode, run.stderr.decode()))
        if run.returncode != 0:
            return
        seen = None
        for reader, read in READERS.items():
            cells, fills = read(book, scratch)
            check(list(cells) == SHEETS, "%s: sheets %r" % (reader, list(cells)))
            if list(cells) != SHEETS:
                continue
            check_streams(cells["Потоки"], case, template, reader)
            check_composition(cells["Состав"], case, template, reader)
            check_energy(cells["Энергетические потоки"], case, reader)
            check_closure(cells["Сведение баланса"], fills["Сведение баланса"], case, template, reader)
            seen = seen or cells
        if seen:
            check_pdf(book, scratch, SHEETS, template["document"]["code"], seen)

        # The rich-feed case through the default template: its stream not
        # solved is «—» throughout, and said on the console.
        rich_book = os.path.join(scratch, "богатое сырье.xlsx")
        run = subprocess.run([report, "--balance", rich_json, "-o", rich_book], stdout=subprocess.PIPE)
        check(run.returncode == 0, "the rich-feed case: status %d" % run.returncode)
        check("Не рассчитаны потоки: «Газ на факел»" in run.stdout.decode(), "the rich-feed case: %s" %
              run.stdout.decode())
        cells, _ = read_with_openpyxl(rich_book, scratch)
        flare = column_of(cells["Потоки"], 2, "Газ на факел")
        values = [v for (r, c), v in cells["Потоки"].items() if c == flare and r > 2]
        check(values and all(v == DASH for v in values), "«Газ на факел»: %r" % values[:5])
        shutil.rmtree(os.path.join(scratch, "lo-profile"), ignore_errors=True)


if __name__ == "__main__":
    main()
    for text in failures:
        print("FAIL:", text)
    sys.exit(1 if failures else 0)
