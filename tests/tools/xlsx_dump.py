#!/usr/bin/python3
"""Dumps an .xlsx workbook to JSON with openpyxl, an independent reader, so
the C++ tests can assert on what really reached the file.

Output: {"sheets": [...titles...], "sheet": {
  "title", "max_row", "max_column",
  "cells": [{"row", "col", "coordinate", "value", "data_type",
             "font": {"bold", "size", "color", "name"},
             "fill": {"pattern", "fg", "bg"} | null,
             "alignment": {"horizontal", "vertical", "wrap_text"},
             "number_format",
             "border": {"left", "right", "top", "bottom"}}],
  "merged": ["A1:C1", ...],
  "row_heights": {"1": 25.0, ...},     # only rows with a height set
  "column_widths": {"A": 35.0, ...},   # only columns with a width set
  "freeze": "B2" | null}}
Colours are given as openpyxl reads them (ARGB, e.g. "FF4472C4").
"""
import json
import sys

import openpyxl
from openpyxl.utils import get_column_letter


def colour(c):
    if c is None:
        return None
    if c.type == "rgb":
        return c.rgb
    return "%s:%s" % (c.type, c.value)


def dump(path):
    wb = openpyxl.load_workbook(path)
    ws = wb.worksheets[0]
    cells = []
    for row in ws.iter_rows():
        for cell in row:
            if cell.__class__.__name__ == "MergedCell":
                continue
            fill = cell.fill
            fill_out = None
            if fill is not None and fill.fill_type is not None:
                fill_out = {"pattern": fill.fill_type, "fg": colour(fill.fgColor), "bg": colour(fill.bgColor)}
            f = cell.font
            a = cell.alignment
            b = cell.border
            cells.append({
                "row": cell.row,
                "col": cell.column,
                "coordinate": cell.coordinate,
                "value": cell.value,
                "data_type": cell.data_type,
                "font": {"bold": bool(f.b), "size": f.sz, "color": colour(f.color), "name": f.name},
                "fill": fill_out,
                "alignment": {"horizontal": a.horizontal, "vertical": a.vertical, "wrap_text": a.wrap_text},
                "number_format": cell.number_format,
                "border": {side: getattr(b, side).style for side in ("left", "right", "top", "bottom")},
            })
    row_heights = {str(r): d.height for r, d in ws.row_dimensions.items() if d.height is not None}
    widths = {}
    for key, d in ws.column_dimensions.items():
        if d.width is not None and d.customWidth:
            # A <col min max> element may span several columns.
            for c in range(d.min or openpyxl.utils.column_index_from_string(key), (d.max or d.min or 0) + 1):
                widths[get_column_letter(c)] = d.width
    return {
        "sheets": wb.sheetnames,
        "sheet": {
            "title": ws.title,
            "max_row": ws.max_row,
            "max_column": ws.max_column,
            "cells": cells,
            "merged": sorted(str(r) for r in ws.merged_cells.ranges),
            "row_heights": row_heights,
            "column_widths": widths,
            "freeze": ws.freeze_panes,
        },
    }


if __name__ == "__main__":
    json.dump(dump(sys.argv[1]), sys.stdout, ensure_ascii=False, default=str)
