#!/usr/bin/env bash
# The picture of a printed page of the material balance in README.md,
# docs/balance.png: caselift-report --balance on the bundled example through
# its template, the workbook printed headlessly by LibreOffice to PDF as it
# is laid out (A3 landscape pages with the main inscription) and the first
# page rendered by pdftoppm.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build pictures
cmake --preset app >/dev/null
cmake --build --preset app -j"${CASELIFT_JOBS:-2}" --target caselift-report

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
build/default/bin/caselift-report --balance examples/cases/gas_plant.json \
  -t examples/templates/gas_plant_balance.json -o "$scratch/balance.xlsx" >/dev/null
soffice -env:UserInstallation="file://$scratch/profile" --headless --convert-to pdf --outdir "$scratch" \
  "$scratch/balance.xlsx" >/dev/null 2>&1
[ -f "$scratch/balance.pdf" ] || { echo "balance-picture: LibreOffice made no PDF" >&2; exit 1; }
# The first page, the full inscription at its foot: 1190 × 842 points at 96
# dots per inch is about 1587 × 1123 pixels.
pdftoppm -png -r 96 -f 1 -l 1 -singlefile "$scratch/balance.pdf" docs/balance
echo "docs/balance.png"
