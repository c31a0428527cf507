#!/usr/bin/env bash
# The application as a Windows user gets it, under Wine with a real X display
# (Xvfb and Wine's X11 driver), after scripts/windows-test.sh has built and
# tested the cross build:
#
#   1. the release folder and zip (scripts/windows-release.sh), and the DLLs
#      each shipped program and DLL imports: every one is in the release or a
#      Windows system DLL;
#   2. the zip unpacked into a new, empty Wine prefix where only the stand-in
#      simulator is registered as "HYSYS.Application" (as HYSYS would be on a
#      real machine) and the build machine's files are out of reach (the
#      prefix has no drive for /): caselift.exe opens «Caselift»;
#   3. caselift-setup.exe in its default mode, from the release folder as its
#      working directory: its console output line by line, the window, and
#      the process ending with the event loop's status when the window is
#      closed; Ctrl+C (SIGINT) while the window is open;
#   4. a report clicked through as a user would: «Обзор...» and the file
#      dialog, a pressure unit, «Файл отчета...», «Создать отчет», the notice
#      and the success dialog, into a Cyrillic folder; the paths in the
#      window and in the success dialog have backslashes; the workbook must
#      equal the Linux build's.
#
#   windows-app-test.sh BUILD_DIR LINUX_BIN
#
# LINUX_BIN holds the Linux build's caselift-report. Without a display it runs
# itself under xvfb-run. CASELIFT_SCREENSHOT=FILE keeps a picture of the
# window. Every wait is bounded; a dialog that does not appear fails the run
# with its title.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd) linux_bin=$(cd "$2" && pwd)

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" "$@"
fi

triple=x86_64-w64-mingw32
work=$build/app-check
command -v xclip >/dev/null || { echo "windows-app-test: xclip is missing (debian-packages.txt)" >&2; exit 1; }
export LC_ALL=C.UTF-8

# A failure keeps a picture of the screen as it was, to see what came up.
fail() {
  printf 'windows-app-test: %s\n' "$*" >&2
  import -window root "$work/failure.png" 2>/dev/null && printf 'windows-app-test: the screen: %s\n' "$work/failure.png" >&2
  exit 1
}
stage_name="" stage_start=$SECONDS
stage() {
  [ -z "$stage_name" ] || printf '(%s: %ds)\n' "$stage_name" $((SECONDS - stage_start))
  stage_name=$* stage_start=$SECONDS
  [ -z "$*" ] || printf '\n=== windows app: %s ===\n' "$*"
}

rm -rf "$work" && mkdir -p "$work"

# ------------------------------------------------------------------ release
stage "release folder and zip"
mapfile -t made < <(bash "$root/scripts/windows-release.sh" "$build" "$work/release")
release=${made[0]}
zip=$(printf '%s' "${made[1]}" | sed 's/ (.*)$//')
name=$(basename "$release")
printf '%s\n' "${made[@]}"

# ------------------------------------------------------------- Wine prefix
stage "a new, empty Wine prefix"
wine_bin=/usr/lib/wine/wine64
[ -x "$wine_bin" ] || wine_bin=$(command -v wine64 || command -v wine)
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installers: nothing here needs them, and they would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
"$wine_bin" wineboot -i >/dev/null 2>&1 </dev/null || true
wineserver -w
[ -f "$WINEPREFIX/system.reg" ] || fail "wineboot did not create $WINEPREFIX"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine_c=$WINEPREFIX/drive_c
system32=$wine_c/windows/system32

# A Windows system DLL: one every Windows 10 has in its system folder. Wine's
# system folder is no guide, as it also holds libraries Windows lacks (zlib1.dll).
system_dlls=" advapi32 bcrypt comctl32 comdlg32 crypt32 d2d1 d3d11 d3d9 dwmapi dwrite dxgi gdi32 imm32 iphlpapi
  kernel32 mpr msvcrt netapi32 ntdll ole32 oleaut32 secur32 setupapi shcore shell32 shlwapi user32 userenv
  uxtheme version winmm winspool ws2_32 wtsapi32 "
system_dlls=" $(printf '%s' "$system_dlls" | tr -s '[:space:]' ' ') "  # one space between names, also at line ends
is_system_dll() {
  local name
  name=$(printf '%s' "${1%.*}" | tr '[:upper:]' '[:lower:]')
  case "$name" in api-ms-win-*) return 0 ;; esac
  [[ "$system_dlls" == *" $name "* ]] && [ -n "$(find "$system32" -maxdepth 1 -iname "$1" -print -quit)" ]
}
imports() { $triple-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }

stage "what the shipped programs and DLLs import"
problems=0
while IFS= read -r -d '' file; do
  while IFS= read -r dll; do
    if [ -n "$(find "$release" -maxdepth 1 -iname "$dll" -print -quit)" ] || is_system_dll "$dll"; then continue; fi
    echo "${file#"$release"/} imports $dll, which is neither in the release nor a Windows system DLL" >&2
    problems=1
  done < <(imports "$file")
done < <(find "$release" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
[ $problems -eq 0 ] || fail "the release lacks DLLs"
echo "every import of $(find "$release" -type f \( -iname '*.exe' -o -iname '*.dll' \) | wc -l) programs and DLLs is in the release or the system"

stage "unpack the zip; register only the stand-in simulator"
# Unpacked as a user would, into C:\.
/usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$wine_c"
app_dir=$wine_c/$name
app_win="C:\\$name"
# The stand-in simulator in a folder of its own with the DLLs it needs: what
# the simulator's installer would have put on the machine.
sim_dir=$wine_c/Simulator
mkdir -p "$sim_dir"
needed=(caselift_comserver.dll)
while [ ${#needed[@]} -gt 0 ]; do
  dll=${needed[0]} needed=("${needed[@]:1}")
  [ -f "$sim_dir/$dll" ] && continue
  cp "$build/bin/$dll" "$sim_dir/"
  while IFS= read -r dep; do
    [ -f "$build/bin/$dep" ] && [ ! -f "$sim_dir/$dep" ] && needed+=("$dep")
  done < <(imports "$build/bin/$dll")
done
"$wine_bin" regsvr32 /s 'C:\Simulator\caselift_comserver.dll' </dev/null >/dev/null 2>&1 \
  || fail "regsvr32 of the stand-in simulator failed"
# Wine's fallback for the Windows dialog font is a serif face; a sans-serif
# one, as Windows has.
for face in "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "Segoe UI" "Microsoft Sans Serif" "Arial"; do
  "$wine_bin" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "DejaVu Sans" /f </dev/null >/dev/null 2>&1
done
wineserver -w
# From here on the build machine's files are out of reach: no drive for /.
rm -f "$WINEPREFIX/dosdevices/z:"
ls "$app_dir" | sed 's/^/  /'

# ------------------------------------------------------------ window helpers
# Waits up to SECONDS for a visible window titled exactly TITLE; prints its id.
wait_window() {
  local title=$1 seconds=${2:-60} id
  id=$(timeout "$seconds" xdotool search --sync --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1) || true
  [ -n "$id" ] || fail "no window «$title» appeared within ${seconds}s"
  printf '%s\n' "$id"
}
# Waits up to SECONDS for the window ID to go away.
wait_gone() {
  local id=$1 seconds=${2:-30} until=$((SECONDS + ${2:-30}))
  while xdotool getwindowname "$id" >/dev/null 2>&1 && xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable'; do
    [ $SECONDS -lt $until ] || fail "the window «$(xdotool getwindowname "$id")» did not close within ${seconds}s"
    sleep 0.3
  done
}
# The event loop's end as a user brings it about: Alt+F4 on the window.
close_window() {
  timeout 10 xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  sleep 0.3
  xdotool key --clearmodifiers alt+F4
}
# Presses Return in the window ID (the default button of a message box).
press_return_in() {
  timeout 10 xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  sleep 0.3
  xdotool key Return
}
# The text on the clipboard, without the carriage returns of Windows' lines.
clipboard_text() { timeout 10 xclip -o -selection clipboard 2>/dev/null | tr -d '\r' || true; }
# Clicks at X,Y inside the window ID.
click_at() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
# Waits up to SECONDS for the process PID to end and gives its exit status.
wait_process() {
  local pid=$1 until=$((SECONDS + ${2:-30})) status=0
  while kill -0 "$pid" 2>/dev/null; do
    if [ $SECONDS -ge $until ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; return 124; fi
    sleep 0.3
  done
  wait "$pid" || status=$?
  return $status
}
# The Linux process that runs the Windows program NAME started as PID (Wine
# may run it in a child of the process it was started with).
program_process() {
  local pid=$1 name=$2 child
  if ps -o args= -p "$pid" | grep -qF "$name"; then echo "$pid"; return 0; fi
  for child in $(ps -o pid= --ppid "$pid"); do program_process "$child" "$name" && return 0; done
  return 1
}
# Starts a program of the release in the background from the folder DIR
# (a Linux path inside the prefix's C: drive); sets $started to its process.
start_in() {
  local dir=$1; shift
  (cd "$dir" && exec "$wine_bin" "$@" </dev/null >"$work/out.txt" 2>"$work/err.txt") &
  started=$!
}

# ------------------------------------------------------------ the window
stage "caselift.exe from the unpacked zip"
t0=$(date +%s%N)
start_in "$app_dir" "$app_win\\caselift.exe"
window=$(wait_window Caselift 120)
ms=$((($(date +%s%N) - t0) / 1000000))
printf 'the window «Caselift» came up in %d.%ds\n' $((ms / 1000)) $((ms % 1000 / 100))
sleep 1
close_window "$window"
status=0; wait_process "$started" 30 || status=$?
[ $status -eq 0 ] || fail "caselift.exe ended with status $status after its window was closed (124: still running)"
echo "closed: caselift.exe ended with status 0"

# ------------------------------------------------------------ caselift-setup
stage "caselift-setup.exe in its default mode, from the release folder"
start_in "$app_dir" "$app_win\\caselift-setup.exe"
window=$(wait_window Caselift 120)
sleep 1
close_window "$window"
status=0; wait_process "$started" 30 || status=$?
cp "$work/out.txt" "$work/setup-closed.txt"
[ $status -eq 0 ] || { cat "$work/out.txt" "$work/err.txt" >&2; fail "caselift-setup.exe ended with status $status after its window was closed (124: still running)"; }
/usr/bin/python3 "$root/tests/windows/check-setup-window.py" "$work/setup-closed.txt"
[ ! -s "$work/err.txt" ] || { cat "$work/err.txt" >&2; fail "caselift-setup.exe wrote to its error stream"; }
echo "closing the window ended caselift-setup.exe with the event loop's status 0"

# A console Ctrl+C is SIGINT to the program's Wine process.
stage "Ctrl+C to caselift-setup.exe while the window is open"
start_in "$app_dir" "$app_win\\caselift-setup.exe"
window=$(wait_window Caselift 120)
sleep 1
setup_pid=$(program_process "$started" caselift-setup.exe) || fail "no process runs caselift-setup.exe"
kill -INT "$setup_pid"
status=0; wait_process "$started" 30 || status=$?
cp "$work/out.txt" "$work/setup-interrupted.txt"
if [ $status -eq 124 ]; then
  close_window "$window"
  fail "caselift-setup.exe did not end on SIGINT within 30s"
fi
[ $status -eq 0 ] || { cat "$work/out.txt" "$work/err.txt" >&2; fail "caselift-setup.exe ended with status $status on Ctrl+C"; }
/usr/bin/python3 "$root/tests/windows/check-setup-window.py" "$work/setup-interrupted.txt" interrupted

# ------------------------------------------------------- a report, clicked
stage "a report clicked through in the window"
# The case and the report in a Cyrillic folder. The names typed into the
# dialogs are Latin: xdotool types a Cyrillic letter by remapping a key for
# the moment, and Wine, which reads the keyboard map once, types another
# letter. The Cyrillic reaches the program through the dialogs' folder.
folder="$wine_c/Расчёты по потокам"
mkdir -p "$folder"
cp "$root/examples/cases/gas_plant.json" "$folder/gas_plant.hsc"
# Started from that folder: the file dialogs open there.
start_in "$folder" "$app_win\\caselift.exe"
window=$(wait_window Caselift 120)
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
# Places in the window, as fractions of its size (the layout is fixed:
# the case row, the pressure row, the report row, the command button).
at() { click_at "$window" $((WIDTH * $1 / 100)) $((HEIGHT * $2 / 100)); }

# «Обзор...» and the case in the open dialog.
at 92 13
dialog=$(wait_window "Выбрать файл HYSYS симуляции" 60)
sleep 1
xdotool type --delay 40 'gas_plant.hsc'
xdotool key Return
wait_gone "$dialog" 30

# The pressure unit: three turns of the wheel over the box, each one item
# on. The list is never opened: on a loaded machine it can open after keys
# meant for it, which then choose nothing.
xdotool mousemove --window "$window" $((WIDTH * 33 / 100)) $((HEIGHT * 26 / 100))
sleep 0.5
xdotool click --repeat 3 --delay 300 5  # kPa → bar → kg/cm2 → kg/cm2_g
sleep 0.5
unit=kg/cm2_g

# «Файл отчета...» and a Cyrillic name in the save dialog.
at 90 41
dialog=$(wait_window "Сохранить файл отчета" 60)
sleep 1
xdotool type --delay 40 'report'
xdotool key Return
wait_gone "$dialog" 30

# The window with everything chosen, for the documentation.
if [ -n "${CASELIFT_SCREENSHOT:-}" ]; then
  sleep 1
  import -window "$window" "$CASELIFT_SCREENSHOT" && echo "screenshot: $CASELIFT_SCREENSHOT"
fi

# The paths as the window shows them, in Windows' own form: each field's text
# is selected and copied (Ctrl+A, Ctrl+C) and read from the clipboard, which
# Wine shares with the X display.
case_win='C:\Расчёты по потокам\gas_plant.hsc' report_win='C:\Расчёты по потокам\report.xlsx'
for field in "50 13 $case_win" "50 41 $report_win"; do
  read -r x y expected <<<"$field"
  at "$x" "$y"
  sleep 0.3
  xdotool key ctrl+a ctrl+c
  sleep 0.5
  shown=$(clipboard_text)
  [ "$shown" = "$expected" ] || fail "the window shows the path «$shown», not «$expected»"
  echo "the window shows $shown"
done

# «Создать отчет»: the notice, then the report, then the success dialog,
# whose text (copied with Ctrl+C, as Windows' message boxes allow) names the
# workbook with backslashes.
at 50 93
dialog=$(wait_window "Выполнение" 60)
press_return_in "$dialog"
dialog=$(wait_window "Успехо" 120)
timeout 10 xdotool windowfocus --sync "$dialog" 2>/dev/null || xdotool windowfocus "$dialog"
sleep 0.3
xdotool key ctrl+c
sleep 0.5
copied=$(clipboard_text)
grep -qxF 'Отчет успешно создан:' <<<"$copied" && grep -qxF "$report_win" <<<"$copied" \
  || fail "the success dialog does not name «$report_win»: $copied"
echo "the success dialog names $report_win"
press_return_in "$dialog"
wait_gone "$dialog" 30
close_window "$window"
status=0; wait_process "$started" 30 || status=$?
[ $status -eq 0 ] || fail "caselift.exe ended with status $status after the report (124: still running)"

book="$folder/report.xlsx"
[ -f "$book" ] || fail "no workbook «$book»; the folder holds: $(ls -A "$folder")"
"$linux_bin/caselift-report" "$root/examples/cases/gas_plant.json" -p "$unit" -o "$work/linux.xlsx" >/dev/null
bash "$root/tests/windows/same-workbooks.sh" "the window's report" "$work/linux.xlsx" "$book" "$work"

stage ""
