"""Reading printed pages back: a PDF's page sizes and count with pdfinfo, the
words of a page with their boxes with pdftotext, and the number an
inscription's cell shows under its caption."""
import re
import subprocess
import xml.etree.ElementTree as ET

A3_LANDSCAPE = (1190.55, 841.89)  # points


def page_count(pdf):
    info = subprocess.run(["pdfinfo", pdf], stdout=subprocess.PIPE, check=True).stdout.decode("utf-8")
    return int(re.search(r"Pages:\s+(\d+)", info).group(1))


def page_sizes(pdf, pages):
    out = subprocess.run(["pdfinfo", "-f", "1", "-l", str(pages), pdf], stdout=subprocess.PIPE,
                         check=True).stdout.decode("utf-8")
    return [tuple(float(v) for v in m) for m in re.findall(r"Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts", out)]


def words(pdf, page):
    """The words of one page with their boxes, from pdftotext -bbox."""
    out = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), "-bbox", pdf, "-"],
                         stdout=subprocess.PIPE, check=True).stdout.decode("utf-8")
    out = re.sub(r"<!DOCTYPE[^>]*>", "", out)
    root = ET.fromstring(out)
    found = []
    for w in root.iter("{http://www.w3.org/1999/xhtml}word"):
        found.append((w.text or "", float(w.get("xMin")), float(w.get("yMin")), float(w.get("xMax")),
                      float(w.get("yMax"))))
    return found


def below(found, caption):
    """The text of the words right under `caption` (a word box), within its
    width: the value of an inscription's cell under its caption."""
    _, x0, _, x1, y1 = caption
    under = [w for w in found if w[2] >= y1 and w[1] >= x0 - 8 and w[3] <= x1 + 8]
    if not under:
        return None
    top = min(w[2] for w in under)
    return " ".join(w[0] for w in sorted(under, key=lambda w: w[1]) if w[2] - top < 4)


def sheet_number(found):
    """The number under the inscription's «Лист»: the rightmost caption of
    that word (the change table has one further left)."""
    captions = [w for w in found if w[0] == "Лист"]
    return below(found, max(captions, key=lambda w: w[1])) if captions else None


def sheet_total(found):
    """The number under «Листов», or None where the page has none."""
    sheets = [w for w in found if w[0] == "Листов"]
    return below(found, sheets[0]) if sheets else None
