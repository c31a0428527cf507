#!/usr/bin/env bash
# The picture of the comparison sheet in DOCUMENTATION.md, docs/comparison.png:
# caselift-report --compare on the two bundled example cases, the workbook
# rendered headlessly by LibreOffice (to PDF, each sheet on one page) and the
# top of the sheet «Сравнение» cut out of it by pdftoppm.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build pictures
cmake --preset app >/dev/null
cmake --build --preset app -j2 --target caselift-report

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A fixed moment of comparison, so the picture changes only with the sheet.
SOURCE_DATE_EPOCH=1735725600 build/default/bin/caselift-report --compare \
  examples/cases/gas_plant.json examples/cases/gas_plant_rich_feed.json -o "$scratch/comparison.xlsx" >/dev/null
soffice -env:UserInstallation="file://$scratch/profile" --headless \
  --convert-to 'pdf:calc_pdf_Export:{"SinglePageSheets":{"type":"boolean","value":"true"}}' \
  --outdir "$scratch" "$scratch/comparison.xlsx" >/dev/null 2>&1
[ -f "$scratch/comparison.pdf" ] || { echo "comparison-picture: LibreOffice made no PDF" >&2; exit 1; }
# 96 dots per inch: the sheet's width is about 1540 pixels; its first 26 rows.
pdftoppm -png -r 96 -f 1 -l 1 -x 0 -y 0 -W 1540 -H 560 -singlefile "$scratch/comparison.pdf" docs/comparison
echo "docs/comparison.png"
