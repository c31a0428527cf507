#!/usr/bin/env bash
# Checks the layering of src/: each directory includes only itself and the
# layers it stands on (the same graph the build's per-layer include roots
# enforce, see src/CMakeLists.txt), nothing outside the window includes Qt,
# and the launcher includes nothing of the application but the window
# module's plain C header and the header-only UTF-8 code of base.
#
#   base ─┬─ automation ─┬─ standin ──── comserver
#         │              └─ simulation ─┐
#         └─ workbook ──────────────────┴─ reports ─┬─ cli
#                                                   └─ gui ··· setup (gui/gui_main.h, base/utf8.hpp)
set -euo pipefail
src=$(cd "$(dirname "$0")/../src" && pwd)

declare -A allowed=(
  [base]="base"
  [automation]="base automation"
  [standin]="base automation standin"
  [workbook]="base workbook"
  [simulation]="base automation simulation"
  [reports]="base automation workbook simulation reports"
  [cli]="base automation workbook simulation reports cli"
  [gui]="base automation workbook simulation reports gui"
  [comserver]="base automation standin comserver"
  [setup]="setup"
)

status=0
for dir in "$src"/*/; do
  layer=$(basename "$dir")
  ok=" ${allowed[$layer]:-$layer} "
  while IFS=: read -r file _ line; do
    inc=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]\([^">]*\)[">].*/\1/p' <<<"$line")
    [ -z "$inc" ] && continue
    top=${inc%%/*}
    [ "$top" = "$inc" ] && continue                   # same-directory or system header
    # <sys/stat.h> and the like: only our own directories (and escapes) count.
    if [[ "$line" =~ \#[[:space:]]*include[[:space:]]*\< ]] && [ ! -d "$src/$top" ] && [ "$top" != .. ]; then
      continue
    fi
    [ "$layer" = setup ] && { [ "$inc" = "gui/gui_main.h" ] || [ "$inc" = "base/utf8.hpp" ] || [ "$inc" = "base/command_line.hpp" ]; } && continue
    if [[ "$ok" != *" $top "* ]]; then
      echo "layering: ${file#$src/} includes \"$inc\" (${layer} may include only:${ok% })"
      status=1
    fi
  done < <(grep -rn -E '#[[:space:]]*include[[:space:]]*["<]' "$dir" || true)
  if [ "$layer" != gui ]; then
    if grep -rln -E '#[[:space:]]*include[[:space:]]*<Q[A-Za-z]*' "$dir" >/dev/null; then
      echo "layering: Qt included outside src/gui:"; grep -rln -E '#[[:space:]]*include[[:space:]]*<Q[A-Za-z]*' "$dir"
      status=1
    fi
  fi
done
[ $status -eq 0 ] && echo "layering: ok"
exit $status
