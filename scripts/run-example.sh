#!/usr/bin/env bash
# The main job on the bundled example, from a fresh Debian 12 machine:
# installs the packages the programs need (debian-packages/build.txt), builds
# caselift-report in the default build without its tests and benchmarks (the
# app preset) and writes the stream data workbook of
# examples/cases/gas_plant.json (a gas processing plant, opened by the
# stand-in simulator) to build/default/gas_plant.xlsx; then compares that
# case with examples/cases/gas_plant_rich_feed.json (the same plant on a
# richer feed, with methanol injected instead of glycol drying) into
# build/default/gas_plant-сравнение.xlsx, and writes the material balance of
# the example through its template (examples/templates/gas_plant_balance.json)
# into build/default/gas_plant-баланс.xlsx.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build
cmake --preset app
cmake --build --preset app -j"${CASELIFT_JOBS:-2}" --target caselift-report

workbook=build/default/gas_plant.xlsx
build/default/bin/caselift-report examples/cases/gas_plant.json -o "$workbook"
echo
comparison=build/default/gas_plant-сравнение.xlsx
build/default/bin/caselift-report --compare examples/cases/gas_plant.json examples/cases/gas_plant_rich_feed.json \
  -o "$comparison"
echo
balance=build/default/gas_plant-баланс.xlsx
build/default/bin/caselift-report --balance examples/cases/gas_plant.json -t examples/templates/gas_plant_balance.json \
  -o "$balance"
echo
echo "Книга с данными потоков: $(pwd)/$workbook"
echo "Книга сравнения кейсов: $(pwd)/$comparison"
echo "Книга материального баланса: $(pwd)/$balance"
