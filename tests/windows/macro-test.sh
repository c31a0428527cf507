#!/usr/bin/env bash
# A Visual Basic macro against the stand-in simulator as COM serves it:
# Wine's own cscript runs gas_plant_macro.vbs against "HYSYS.Application" in
# whichever form is registered (the in-process DLL, or the executable server
# in a process of its own), on the case copied into a Cyrillic folder; what
# it read, written as UTF-16, must be the importer's stream data of the same
# case read on Linux (stream_data_json of the Linux build).
#
# The server's own count of the calls it served (written as the DLL leaves
# cscript's process, or as the executable server's process ends) must show
# the macro's calls: the macro was answered by the stand-in.
#
#   macro-test.sh WINE_RUNNER LINUX_BIN CASE_JSON WORK_DIR
set -euo pipefail

runner=$1 linux_bin=$2 case_json=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)

fail() { printf 'macro-test: %s\n' "$*" >&2; exit 1; }
winpath() { "$runner" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
# The default value of a key of HKEY_CLASSES_ROOT, or nothing.
class_value() {
  "$runner" reg query "HKCR\\$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p'
}

reference=$linux_bin/stream_data_json
[ -x "$reference" ] || fail "no $reference: build the Linux programs first (cmake --build --preset default)"

clsid=$(class_value 'HYSYS.Application\CLSID')
[ -n "$clsid" ] || fail "HYSYS.Application is not registered"
if server=$(class_value "CLSID\\$clsid\\LocalServer32") && [ -n "$server" ]; then
  form=executable
  case $server in *caselift-standin-server.exe*) ;; *) fail "HYSYS.Application is served by «$server»" ;; esac
else
  form=in-process
  server=$(class_value "CLSID\\$clsid\\InprocServer32")
  case $server in *caselift_comserver.dll*) ;; *) fail "HYSYS.Application is served by «${server:-nothing}»" ;; esac
fi
echo "HYSYS.Application: $form, $server"

work=$work/$form
rm -rf "$work"
folder="$work/кейсы установки"
mkdir -p "$folder"
case_copy="$folder/газовый завод.json"
cp "$case_json" "$case_copy"
missing="Нет такого потока"

"$reference" "$case_copy" "$missing" >"$work/linux.json" || fail "stream_data_json failed"

counts=$work/calls.txt
output=$work/macro.txt
status=0
CASELIFT_STANDIN_COUNTS=$(winpath "$counts") timeout 120 "$runner" cscript //nologo "$(winpath "$here/gas_plant_macro.vbs")" \
  "$(winpath "$case_copy")" "$(winpath "$output")" "$missing" >"$work/cscript.txt" 2>&1 || status=$?
[ $status -eq 0 ] || fail "cscript ended with status $status: $(cat "$work/cscript.txt")"
[ -f "$output" ] || fail "the macro wrote nothing: $(cat "$work/cscript.txt")"

/usr/bin/python3 "$here/compare-macro.py" "$work/linux.json" "$output"

# The executable server writes its counts as it ends, just after its last
# client; the DLL as cscript ends.
for _ in $(seq 100); do [ -f "$counts" ] && break; sleep 0.1; done
[ -f "$counts" ] || fail "the $form server wrote no counts of its calls"
invoked=$(awk '$1 == "Invoke" { print $2 }' "$counts")
[ "${invoked:-0}" -gt 0 ] || fail "the $form server served no calls: $(cat "$counts")"
echo "the $form server served $invoked calls of the macro"
