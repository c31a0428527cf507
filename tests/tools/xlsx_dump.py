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
  "freeze": "B2" | null,
  "print": {"paper": 8, "orientation": "landscape", "scale": 100,
            "fit_to_page": false, "fit_width": 1, "fit_height": 1,
            "margins": {"left", "right", "top", "bottom", "header", "footer"},  # inches
            "center_horizontally", "center_vertically", "page_order",
            "header": {"left", "center", "right"} | null, "footer": ... | null,
            "title_rows": "1:2" | null, "title_columns": "A:B" | null,
            "area": "A1:K42" | null, "row_breaks": [20, ...], "column_breaks": [...]}}}
Colours are given as openpyxl reads them (ARGB, e.g. "FF4472C4").

With --all, every sheet and what lies beyond cells:
{"sheets": [...titles...], "defined_names": {"NAME": "'Sheet'!$B$1", ...},
 "all": [{...as "sheet" above, where a formula cell has "formula": "=D4-C4"
          and "value": the result stored with it (null for other cells'
          "formula"),
          "autofilter": "A3:F20" | null,
          "conditional_formats": [{"range", "type", "formulas",
                                   "fill", "bold", "font_color"}]}]}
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


def header_footer(hf):
    """The odd pages' header or footer as its three parts, or None."""
    parts = {side: getattr(hf, side).text for side in ("left", "center", "right")}
    return parts if any(v is not None for v in parts.values()) else None


def print_dump(ws):
    setup, margins, options = ws.page_setup, ws.page_margins, ws.print_options
    area = ws.print_area
    return {
        "paper": None if setup.paperSize is None else int(setup.paperSize),
        "orientation": setup.orientation,
        "scale": None if setup.scale is None else int(setup.scale),
        "fit_to_page": bool(ws.sheet_properties.pageSetUpPr is not None and ws.sheet_properties.pageSetUpPr.fitToPage),
        "fit_width": None if setup.fitToWidth is None else int(setup.fitToWidth),
        "fit_height": None if setup.fitToHeight is None else int(setup.fitToHeight),
        "margins": {side: getattr(margins, side) for side in ("left", "right", "top", "bottom", "header", "footer")},
        "center_horizontally": bool(options.horizontalCentered),
        "center_vertically": bool(options.verticalCentered),
        "page_order": setup.pageOrder,
        "header": header_footer(ws.oddHeader),
        "footer": header_footer(ws.oddFooter),
        "title_rows": ws.print_title_rows,
        "title_columns": ws.print_title_cols,
        "area": ",".join(a.replace("$", "").split("!")[-1] for a in ([area] if isinstance(area, str) else area))
                if area else None,
        "row_breaks": [b.id for b in ws.row_breaks.brk],
        "column_breaks": [b.id for b in ws.col_breaks.brk],
    }


def sheet_dump(ws, cached=None):
    """One sheet; `cached`, the same sheet read for stored results, gives a
    formula cell its value."""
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
            entry = {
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
            }
            if cached is not None:
                formula = cell.value if cell.data_type == "f" else None
                entry["formula"] = formula
                if formula is not None:
                    entry["value"] = cached[cell.coordinate].value
            cells.append(entry)
    row_heights = {str(r): d.height for r, d in ws.row_dimensions.items() if d.height is not None}
    widths = {}
    for key, d in ws.column_dimensions.items():
        if d.width is not None and d.customWidth:
            # A <col min max> element may span several columns.
            for c in range(d.min or openpyxl.utils.column_index_from_string(key), (d.max or d.min or 0) + 1):
                widths[get_column_letter(c)] = d.width
    return {
        "title": ws.title,
        "max_row": ws.max_row,
        "max_column": ws.max_column,
        "cells": cells,
        "merged": sorted(str(r) for r in ws.merged_cells.ranges),
        "row_heights": row_heights,
        "column_widths": widths,
        "freeze": ws.freeze_panes,
        "print": print_dump(ws),
    }


def conditional_formats(ws):
    out = []
    for cf in ws.conditional_formatting:
        for rule in cf.rules:
            dxf = rule.dxf
            fill = font = None
            if dxf is not None:
                fill = colour(dxf.fill.bgColor) if dxf.fill is not None and dxf.fill.bgColor is not None else None
                font = dxf.font
            out.append({
                "range": str(cf.sqref),
                "type": rule.type,
                "formulas": list(rule.formula or []),
                "fill": fill,
                "bold": bool(font.b) if font is not None else False,
                "font_color": colour(font.color) if font is not None else None,
            })
    return out


def dump(path):
    wb = openpyxl.load_workbook(path)
    return {"sheets": wb.sheetnames, "sheet": sheet_dump(wb.worksheets[0])}


def dump_all(path):
    wb = openpyxl.load_workbook(path)
    cached = openpyxl.load_workbook(path, data_only=True)
    sheets = []
    for ws in wb.worksheets:
        one = sheet_dump(ws, cached[ws.title])
        one["autofilter"] = ws.auto_filter.ref
        one["conditional_formats"] = conditional_formats(ws)
        sheets.append(one)
    names = {d.name: d.attr_text for d in wb.defined_names.definedName}
    return {"sheets": wb.sheetnames, "defined_names": names, "all": sheets}


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[2] == "--all":
        result = dump_all(sys.argv[1])
    else:
        result = dump(sys.argv[1])
    json.dump(result, sys.stdout, ensure_ascii=False, default=str)
