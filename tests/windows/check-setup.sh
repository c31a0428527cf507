#!/usr/bin/env bash
# caselift-setup --install-only as a Windows program under Wine (with or
# without the Qt window beside it): the operating system test passes, the
# output is well-formed UTF-8 with its Cyrillic letters and signs, and the
# component test gives one line per component, the missing one included.
#
#   check-setup.sh WINE_RUNNER SETUP_EXE WORK_DIR
set -euo pipefail

runner=$1 setup=$2 work=$3
root=$(cd "$(dirname "$0")/../.." && pwd)

rm -rf "$work" && mkdir -p "$work"
# The launcher takes requirements_gui.txt from its working directory.
if [ -f "$root/requirements_gui.txt" ]; then cp "$root/requirements_gui.txt" "$work/"; fi

status=0
(cd "$work" && "$runner" "$setup" --install-only) >"$work/output.txt" 2>"$work/errors.txt" || status=$?
if [ $status -ne 0 ]; then
  cat "$work/output.txt" "$work/errors.txt" >&2
  echo "check-setup: exit status $status, expected 0" >&2
  exit 1
fi

# A build with the window carries Qt beside the launcher; one without does not.
qt_present=0
[ -f "$(dirname "$setup")/Qt5Widgets.dll" ] && qt_present=1

/usr/bin/python3 "$root/tests/windows/check-setup-output.py" "$work/output.txt" "$qt_present"
