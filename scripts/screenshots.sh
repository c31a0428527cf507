#!/usr/bin/env bash
# The pictures of the user guide, taken from the real window under Xvfb:
#   docs/window.png        the main window with the example case and a report
#                          path chosen, as it opens;
#   docs/error-dialog.png  the error dialog of a report whose folder is missing;
#   docs/window-progress.png
#                          the window while a report on a large generated case
#                          (bench/gen_case.py, 2000 streams × 1000 components,
#                          so that the table takes long enough to be caught)
#                          writes its composition table;
#   docs/comparison-dialog.png, docs/comparison-success.png
#                          «Сравнить кейсы…» with the two example cases, and
#                          the success dialog of that comparison;
#   docs/balance-dialog.png, docs/balance-success.png
#                          «Материальный баланс…» with the rich-feed example
#                          (one of its streams is not solved) and the shipped
#                          template, and the success dialog of that balance.
# The paths are shown as a user on Windows would choose them; the example case
# is copied to such a path inside a scratch folder, which is removed again.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh build tests pictures
cmake --preset default >/dev/null
cmake --build --preset default -j2 --target gui_window_screenshot
shot="$root/build/default/bin/gui_window_screenshot"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
case_path="C:/Caselift/examples/cases/gas_plant.json"
report_path="C:/Отчеты/УКПГ-2 потоки.xlsx"
mkdir -p "$scratch/$(dirname "$case_path")"
cp examples/cases/gas_plant.json "$scratch/$case_path"

cd "$scratch"
xvfb-run -a -s "-screen 0 1024x768x24" "$shot" "$root/docs/window.png" "$case_path" "$report_path"
# "C:/Отчеты" does not exist in the scratch folder: the export fails there.
xvfb-run -a -s "-screen 0 1024x768x24" "$shot" --error-dialog "$root/docs/error-dialog.png" "$case_path" "$report_path"
large_case="C:/Расчёты по потокам/УКПГ-2.hsc"
mkdir -p "$(dirname "$large_case")" "C:/Отчеты"
/usr/bin/python3 "$root/bench/gen_case.py" 2000 1000 -o "$large_case"
xvfb-run -a -s "-screen 0 1024x768x24" "$shot" --progress "$root/docs/window-progress.png" "$large_case" "$report_path"
changed_path="C:/Caselift/examples/cases/gas_plant_rich_feed.json"
cp "$root/examples/cases/gas_plant_rich_feed.json" "$changed_path"
xvfb-run -a -s "-screen 0 1024x768x24" "$shot" --comparison "$root/docs/comparison-dialog.png" \
  "$root/docs/comparison-success.png" "$case_path" "$changed_path"
xvfb-run -a -s "-screen 0 1024x768x24" "$shot" --balance "$root/docs/balance-dialog.png" \
  "$root/docs/balance-success.png" "$changed_path"
echo "docs/window.png, docs/error-dialog.png, docs/window-progress.png, docs/comparison-dialog.png," \
  "docs/comparison-success.png, docs/balance-dialog.png, docs/balance-success.png"
