#!/usr/bin/python3
"""The print layout of design documents on paper: design_pages_fixture writes
three tables laid out on pages (several pages across and down), LibreOffice
prints the workbook to PDF, and pdfinfo and pdftotext read it back:

- every page is A3 landscape;
- there are as many pages as the inscription's «Листов» says, so the office
  suite added no page break of its own;
- every page carries the document code, its sheet's repeated header and
  label column, and below the inscription's «Лист» its own number, 1 to the
  last in order; «Листов» is on the first page only;
- on «Состав» no stream's group of four columns is split: a page shows as
  many of each unit's caption as stream names.

    check_design_pages_pdf.py DESIGN_PAGES_FIXTURE
"""
import os
import re
import subprocess
import sys
import tempfile

import openpyxl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import libreoffice  # noqa: E402
from pdf_pages import A3_LANDSCAPE, below, page_count, page_sizes, sheet_number, words  # noqa: E402

CODE = "1234-ТХ.МБ"
# What the fixture's sheets repeat on every page: a caption of the header
# rows and of the label column, and the label rows' word.
REPEATED = {"Потоки": ("Параметр", "Свойство"), "Состав": ("Компонент", "Компонент"),
            "Энергетические потоки": ("Энергетический поток", "Q-")}

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)


def main():
    fixture = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="caselift-design-pages-") as tmp:
        book = os.path.join(tmp, "баланс.xlsx")
        subprocess.run([fixture, book], check=True)
        seen, output = libreoffice.convert([book], "pdf", tmp)
        failures.extend(seen)
        pdf = os.path.join(tmp, "баланс.pdf")
        if not os.path.exists(pdf):
            failures.append("soffice wrote no PDF: " + output)
            return

        # The sheets as laid out: their titles in order, and the number of
        # pages the first page's inscription gives.
        wb = openpyxl.load_workbook(book)
        listov = [c for ws in wb.worksheets[:1] for row in ws.iter_rows() for c in row if c.value == "Листов"]
        check(len(listov) == 1, "«Листов» %d times on the first sheet" % len(listov))
        if not listov:
            return
        ws = wb.worksheets[0]
        total = ws.cell(listov[0].row + 1, listov[0].column).value
        pages = page_count(pdf)
        check(pages == total, "%d pages printed, the inscription says %r" % (pages, total))
        check(pages >= 9, "only %d pages: the fixture must run several pages across and down" % pages)

        sizes = page_sizes(pdf, pages)
        check(len(sizes) == pages, "pdfinfo gave %d page sizes for %d pages" % (len(sizes), pages))
        for n, size in enumerate(sizes, start=1):
            check(all(abs(a - b) < 0.5 for a, b in zip(size, A3_LANDSCAPE)), "page %d: %r pt, not A3 landscape" %
                  (n, size))

        # Which sheet each page belongs to: the pages of a sheet follow each
        # other, and each sheet's header caption tells them apart.
        sheet_pages = {}
        for n in range(1, pages + 1):
            found = words(pdf, n)
            text = " ".join(w[0] for w in found)
            where = "page %d" % n
            check(CODE in text, "%s: no document code" % where)
            sheet = next((title for title, (header, _) in REPEATED.items()
                          if all(part in text for part in header.split())), None)
            check(sheet is not None, "%s: none of the sheets' header captions: %s" % (where, text[:300]))
            if sheet is None:
                continue
            sheet_pages.setdefault(sheet, []).append(n)
            check(REPEATED[sheet][1] in text, "%s (%s): no label rows" % (where, sheet))

            number = sheet_number(found)
            check(number == str(n), "%s: «Лист» %r" % (where, number))
            sheets = [w for w in found if w[0] == "Листов"]
            if n == 1:
                check(len(sheets) == 1 and below(found, sheets[0]) == str(pages),
                      "page 1: «Листов» %r" % (below(found, sheets[0]) if sheets else None))
            else:
                check(not sheets, "%s: «Листов» on a page after the first" % where)

            if sheet == "Состав":
                streams = len(re.findall(r"Поток \d+", text))
                for unit in ("кг/ч", "масс.", "нм³/ч", "об."):
                    check(text.count(unit) == streams, "%s: %d streams, %d «%s»" % (where, streams,
                                                                                 text.count(unit), unit))
        check(list(sheet_pages) == list(REPEATED), "sheets printed in the order %r" % list(sheet_pages))
        for sheet, numbers in sheet_pages.items():
            check(numbers == list(range(numbers[0], numbers[0] + len(numbers))),
                  "the pages of %s are not together: %r" % (sheet, numbers))
            check(len(numbers) >= 2, "%s printed on %d page" % (sheet, len(numbers)))


if __name__ == "__main__":
    main()
    for text in failures:
        print("FAIL:", text)
    sys.exit(1 if failures else 0)
