#!/usr/bin/env bash
# Checks the layering of src/: a layer includes only itself and the layers
# below it, nothing outside the window includes Qt, and the launcher includes
# nothing of the application but the window module's plain C header.
set -euo pipefail
src=$(cd "$(dirname "$0")/../src" && pwd)

declare -A allowed=(
  [base]="base"
  [automation]="base automation"
  [standin]="base automation standin"
  [simulation]="base automation simulation"
  [workbook]="base automation simulation workbook"
  [reports]="base automation simulation workbook reports"
  [cli]="base automation simulation workbook reports cli"
  [gui]="base automation simulation workbook reports gui"
  [comserver]="base automation standin comserver"
  [setup]="setup"
)

status=0
for dir in "$src"/*/; do
  layer=$(basename "$dir")
  ok=" ${allowed[$layer]:-$layer} "
  while IFS=: read -r file _ line; do
    inc=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' <<<"$line")
    [ -z "$inc" ] && continue
    top=${inc%%/*}
    [ "$top" = "$inc" ] && continue            # same-directory include
    [ "$layer/$inc" = "setup/gui/gui_main.h" ] && continue
    [ "$layer" = setup ] && [ "$inc" = "gui/gui_main.h" ] && continue
    if [[ "$ok" != *" $top "* ]]; then
      echo "layering: ${file#$src/} includes \"$inc\" (a layer above ${layer})"
      status=1
    fi
  done < <(grep -rn '#[[:space:]]*include[[:space:]]*"' "$dir" || true)
  if [ "$layer" != gui ]; then
    if grep -rln -E '#[[:space:]]*include[[:space:]]*<Q[A-Za-z]*' "$dir" >/dev/null; then
      echo "layering: Qt included outside src/gui:"; grep -rln -E '#[[:space:]]*include[[:space:]]*<Q[A-Za-z]*' "$dir"
      status=1
    fi
  fi
done
[ $status -eq 0 ] && echo "layering: ok"
exit $status
