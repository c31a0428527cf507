#!/usr/bin/env bash
# The application as a Windows user gets it, under Wine with a real X display
# (Xvfb and Wine's X11 driver): what only the real Windows window shows (the
# release as a user unpacks or installs it, the MSI, the platform's own file
# dialogs, Ctrl+C to the launcher, the paths on screen in the platform's
# form). Everything the window does that Qt's offscreen platform shows is
# tested in-process (tests/gui/, tests/windows/window_server_test.cpp).
#
#   app-test.sh STEP BUILD_DIR LINUX_BIN
#
# Each STEP is a test of CTest (tests/windows/CMakeLists.txt, label app;
# docs/windows.md says what each checks), the first ones the fixtures of the
# others:
#
#   release, imports    the release folder, zip and MSI (cpack); the DLLs and
#                       functions the shipped programs import
#   display-start, display-stop
#                       an X display of its own (Xvfb)
#   zip-prefix, zip-prefix-stop
#                       a new prefix with only the stand-in simulator
#                       registered, no drive for the build machine's files,
#                       and the zip unpacked into C:\
#   window, setup, setup-interrupt
#                       caselift.exe, caselift-setup.exe and Ctrl+C to it,
#                       from the unpacked zip
#   clicked             a report, a comparison and a balance clicked through the
#                       window, with the platform's file dialogs, into a
#                       Cyrillic folder, against the Linux build's workbooks
#   msi                 the package installed, upgraded, refused when older
#                       and removed, in a prefix of its own
#
# LINUX_BIN holds the Linux build's caselift-report. CASELIFT_SCREENSHOT=FILE
# keeps a picture of the window with everything chosen (clicked). Widgets are
# found where the window says they are (CASELIFT_WIDGET_MAP,
# src/gui/widget_map.hpp). Every wait is bounded; a window that does not
# appear fails the step with its title, and a failure keeps a picture of the
# screen in app-check/failure-STEP.png.
set -euo pipefail

step=${1:?usage: app-test.sh STEP BUILD_DIR LINUX_BIN}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${2:?no build folder}" && pwd) linux_bin=$(cd "${3:?no Linux programs}" && pwd)
here=$root/tests/windows
work=$build/app-check
triple=x86_64-w64-mingw32
python=/usr/bin/python3
export LC_ALL=C.UTF-8

fail() {
  printf 'app-test %s: %s\n' "$step" "$*" >&2
  if [ -n "${DISPLAY:-}" ] && import -window root "$work/failure-$step.png" 2>/dev/null; then
    printf 'app-test %s: the screen: %s\n' "$step" "$work/failure-$step.png" >&2
  fi
  exit 1
}
say() { printf '%s\n' "$*"; }

# ------------------------------------------------------------ the release
# The release's name (caselift-VERSION-win64), its zip, MSI and folder.
release_paths() {
  [ -f "$work/release-name" ] || fail "no release: the step «release» has not run"
  name=$(cat "$work/release-name")
  zip=$work/release/$name.zip msi=$work/release/$name.msi release=$work/release/$name
}
imports() { $triple-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }

# ------------------------------------------------------------- Wine prefix
wine_bin=/usr/lib/wine/wine64
[ -x "$wine_bin" ] || wine_bin=$(command -v wine64 || command -v wine)
export WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installers: nothing here needs them, and they would ask.
# No menu entries on this machine for the shortcuts a package installs.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# The display of the steps that show windows.
use_display() {
  [ -f "$work/display" ] || fail "no display: the step «display-start» has not run"
  export DISPLAY=:$(cat "$work/display")
  xdpyinfo >/dev/null 2>&1 || fail "the display $DISPLAY is not there"
}

# use_prefix DIR: the Wine prefix in DIR becomes the current one ($WINEPREFIX;
# $wine_c its C: drive, $profile the user's folder there).
use_prefix() {
  export WINEPREFIX=$1
  wine_c=$WINEPREFIX/drive_c
  profile=$(find "$wine_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public 2>/dev/null)
  [ -d "$profile" ] || fail "no single user folder in $wine_c/users: $profile"
}

# new_prefix DIR: a new, empty Wine prefix in DIR becomes the current one
# (a server of it left from before is stopped first). Only the stand-in simulator is
# registered, as "HYSYS.Application" (as HYSYS would be on a real machine),
# in a folder of its own with the DLLs it needs: what the simulator's
# installer would have put on the machine. The user's folders (Documents,
# Desktop, ...) are folders of the prefix, not links to this machine's home,
# and once the prefix is made the build machine's files are out of reach: no
# drive for /.
new_prefix() {
  stop_prefix "$1"
  rm -rf "$1"
  export WINEPREFIX=$1
  "$wine_bin" wineboot -i >/dev/null 2>&1 </dev/null || true
  wineserver -w
  [ -f "$WINEPREFIX/system.reg" ] || fail "wineboot did not create $WINEPREFIX"
  use_prefix "$1"
  local link
  for link in "$profile"/*; do
    if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
  done
  local sim_dir=$wine_c/Simulator needed dll dep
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
  local face
  for face in "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "Segoe UI" "Microsoft Sans Serif" "Arial"; do
    "$wine_bin" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "DejaVu Sans" /f </dev/null >/dev/null 2>&1
  done
  wineserver -w
  rm -f "$WINEPREFIX/dosdevices/z:"
}
stop_prefix() {
  [ ! -f "$1/system.reg" ] || WINEPREFIX=$1 wineserver -k >/dev/null 2>&1 || true
}

# ------------------------------------------------------------ window helpers
# Waits up to SECONDS for a visible window titled exactly TITLE; prints its
# id. A search that fails is a reason to look again, not an answer: xdotool
# ends with an X error (BadWindow) when a window it is looking at goes away
# meanwhile, which Wine's own windows do while a program starts. The wait
# ends early, saying so, when the program started last ($started) has ended.
wait_window() {
  local title=$1 seconds=${2:-60} until=$((SECONDS + ${2:-60})) id
  while :; do
    id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1) || true
    if [ -n "$id" ]; then
      printf '%s\n' "$id"
      return 0
    fi
    if [ -n "${started:-}" ] && ! kill -0 "$started" 2>/dev/null; then
      fail "no window «$title»: the program ended first; its output: $(cat "$work/out.txt" "$work/err.txt" 2>/dev/null)"
    fi
    [ $SECONDS -lt $until ] || fail "no window «$title» appeared within ${seconds}s"
    sleep 0.2
  done
}
# Waits up to SECONDS for the window ID to go away.
wait_gone() {
  local id=$1 seconds=${2:-30} until=$((SECONDS + ${2:-30}))
  while xdotool getwindowname "$id" >/dev/null 2>&1 && xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable'; do
    [ $SECONDS -lt $until ] || fail "the window «$(xdotool getwindowname "$id")» did not close within ${seconds}s"
    sleep 0.3
  done
}
focus() {
  timeout 10 xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  sleep 0.3
}
# The event loop's end as a user brings it about: Alt+F4 on the window.
close_window() {
  focus "$1"
  xdotool key --clearmodifiers alt+F4
}
# Presses Return in the window ID (the default button of a message box).
press_return_in() {
  focus "$1"
  xdotool key Return
}
# The text on the clipboard, without the carriage returns of Windows' lines.
clipboard_text() { timeout 10 xclip -o -selection clipboard 2>/dev/null | tr -d '\r' || true; }
# The text of the message box ID, copied with Ctrl+C as Windows' message
# boxes allow.
dialog_text() {
  focus "$1"
  xdotool key ctrl+c
  sleep 0.5
  clipboard_text
}
# The middle of the widget NAME on the screen, as the window's widget map
# ($map) has it once the widget is shown: "X Y".
place() {
  local name=$1 until=$((SECONDS + 30)) found
  while :; do
    found=$(awk -F '\t' -v name="$name" '$1 == name { print int($2 + $4 / 2), int($3 + $5 / 2) }' "$map" 2>/dev/null |
      tail -n 1)
    if [ -n "$found" ]; then
      printf '%s\n' "$found"
      return 0
    fi
    [ $SECONDS -lt $until ] || fail "the window shows no «$name» within 30s (its widget map: $map)"
    sleep 0.2
  done
}
# Clicks the middle of the widget NAME.
click() {
  local x y
  read -r x y <<<"$(place "$1")"
  xdotool mousemove "$x" "$y" click 1
}
# Waits up to SECONDS for the process PID to end and gives its exit status.
wait_process() {
  local pid=$1 until=$((SECONDS + ${2:-30})) status=0
  while kill -0 "$pid" 2>/dev/null; do
    if [ $SECONDS -ge $until ]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      return 124
    fi
    sleep 0.3
  done
  wait "$pid" || status=$?
  return $status
}
# The Linux process that runs the Windows program NAME started as PID (Wine
# may run it in a child of the process it was started with).
program_process() {
  local pid=$1 name=$2 child
  if ps -o args= -p "$pid" | grep -qF "$name"; then
    echo "$pid"
    return 0
  fi
  for child in $(ps -o pid= --ppid "$pid"); do program_process "$child" "$name" && return 0; done
  return 1
}
# Starts a program of the release in the background from the folder DIR
# (a Linux path inside the prefix's C: drive); sets $started to its process.
start_in() {
  local dir=$1
  shift
  (cd "$dir" && exec "$wine_bin" "$@" </dev/null >"$work/out.txt" 2>"$work/err.txt") &
  started=$!
}
# open_and_close WHAT DIR COMMAND...: COMMAND, started from DIR, opens the
# window «Caselift», and closing it ends WHAT with status 0.
open_and_close() {
  local what=$1 dir=$2 t0 ms status=0 window
  shift 2
  t0=$(date +%s%N)
  start_in "$dir" "$@"
  window=$(wait_window Caselift 120)
  ms=$((($(date +%s%N) - t0) / 1000000))
  printf 'the window «Caselift» came up in %d.%ds\n' $((ms / 1000)) $((ms % 1000 / 100))
  sleep 1
  close_window "$window"
  wait_process "$started" 30 || status=$?
  [ $status -eq 0 ] || fail "$what ended with status $status after its window was closed (124: still running)"
  echo "closed: $what ended with status 0"
}

# The zip's prefix, made by the step «zip-prefix»: $app_dir the release
# folder there, $app_win the same as Windows names it.
use_zip_prefix() {
  release_paths
  use_display
  [ -f "$work/prefix/system.reg" ] || fail "no prefix with the zip: the step «zip-prefix» has not run"
  use_prefix "$work/prefix"
  app_dir=$wine_c/$name
  app_win="C:\\$name"
}

# ---------------------------------------------------------------- the steps
case $step in
  release)
    # Only its own: the other fixtures (the display) may be starting meanwhile.
    rm -rf "$work/release" "$work/release-name"
    mkdir -p "$work"
    (cd "$build" && cpack -B "$work/release" >"$work/cpack.log" 2>&1) || {
      tail -n 40 "$work/cpack.log" >&2
      fail "cpack failed"
    }
    zip=$(find "$work/release" -maxdepth 1 -name 'caselift-*-win64.zip')
    [ -n "$zip" ] || fail "cpack made no zip: $(ls "$work/release")"
    basename "$zip" .zip >"$work/release-name"
    release_paths
    [ -f "$msi" ] || fail "cpack made no MSI: $(ls "$work/release")"
    # The release folder as a user unpacks it.
    "$python" "$here/host_tools.py" extract "$zip" "$work/release"
    [ -d "$release" ] || fail "the zip holds no folder $name"
    printf '%s\n%s (%s)\n%s (%s)\n' "$release" "$zip" "$(du -h "$zip" | cut -f1)" "$msi" "$(du -h "$msi" | cut -f1)"
    ;;

  imports)
    release_paths
    # A Windows system DLL: one every Windows 10 has in its system folder,
    # and Wine has too. Wine's system folder alone is no guide, as it also
    # holds libraries Windows lacks (zlib1.dll).
    system32=$build/wineprefix/drive_c/windows/system32
    [ -d "$system32" ] || fail "no Wine prefix in the build ($system32)"
    system_dlls=" advapi32 bcrypt comctl32 comdlg32 crypt32 d2d1 d3d11 d3d9 dwmapi dwrite dxgi gdi32 imm32 iphlpapi
      kernel32 mpr msvcrt netapi32 ntdll ole32 oleaut32 secur32 setupapi shcore shell32 shlwapi user32 userenv
      uxtheme version winmm winspool ws2_32 wtsapi32 "
    system_dlls=" $(printf '%s' "$system_dlls" | tr -s '[:space:]' ' ') " # one space between names, also at line ends
    is_system_dll() {
      local dll
      dll=$(printf '%s' "${1%.*}" | tr '[:upper:]' '[:lower:]')
      case "$dll" in api-ms-win-*) return 0 ;; esac
      [[ "$system_dlls" == *" $dll "* ]] && [ -n "$(find "$system32" -maxdepth 1 -iname "$1" -print -quit)" ]
    }
    problems=0
    while IFS= read -r -d '' file; do
      while IFS= read -r dll; do
        if [ -n "$(find "$release" -maxdepth 1 -iname "$dll" -print -quit)" ] || is_system_dll "$dll"; then continue; fi
        echo "${file#"$release"/} imports $dll, which is neither in the release nor a Windows system DLL" >&2
        problems=1
      done < <(imports "$file")
    done < <(find "$release" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
    [ $problems -eq 0 ] || fail "the release lacks DLLs"
    echo "every import of $(find "$release" -type f \( -iname '*.exe' -o -iname '*.dll' \) | wc -l) programs and DLLs" \
      "is in the release or the system"
    # And every function imported from the release's own DLLs is one they
    # export: the libraries export only what their headers mark.
    "$python" "$here/pe_links.py" $triple-objdump "$release" || fail "a DLL of the release lacks an export"
    ;;

  display-start)
    mkdir -p "$work"
    [ ! -f "$work/display.pid" ] || kill "$(cat "$work/display.pid")" 2>/dev/null || true
    command -v xclip >/dev/null || fail "xclip is missing (debian-packages/windows.txt)"
    # Xvfb picks a free display itself and names it on the descriptor.
    exec 3>"$work/display"
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp </dev/null >"$work/xvfb.log" 2>&1 &
    echo $! >"$work/display.pid"
    exec 3>&-
    # It names it once it is ready, which on a busy machine (its keyboard map
    # is compiled by a program of its own) takes a while.
    pid=$(cat "$work/display.pid")
    for _ in $(seq 600); do
      [ -s "$work/display" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb did not start within 60s ($(kill -0 "$pid" 2>/dev/null && echo running || echo ended)): $(cat "$work/xvfb.log")"
    use_display
    echo "display $DISPLAY"
    ;;

  display-stop)
    [ ! -f "$work/display.pid" ] || kill "$(cat "$work/display.pid")" 2>/dev/null || true
    rm -f "$work/display.pid"
    ;;

  zip-prefix)
    release_paths
    use_display
    new_prefix "$work/prefix"
    # One Wine server for the steps in this prefix, up until «zip-prefix-stop»
    # (detached from any output, which it would otherwise hold open).
    wineserver -p >/dev/null 2>&1 </dev/null || true
    # Unpacked as a user would, into C:\.
    "$python" "$here/host_tools.py" extract "$zip" "$wine_c"
    ls "$wine_c/$name" | sed 's/^/  /'
    ;;

  zip-prefix-stop)
    stop_prefix "$work/prefix"
    ;;

  window)
    use_zip_prefix
    open_and_close caselift.exe "$app_dir" "$app_win\\caselift.exe"
    ;;

  setup)
    use_zip_prefix
    start_in "$app_dir" "$app_win\\caselift-setup.exe"
    window=$(wait_window Caselift 120)
    sleep 1
    close_window "$window"
    status=0
    wait_process "$started" 30 || status=$?
    cp "$work/out.txt" "$work/setup-closed.txt"
    [ $status -eq 0 ] || {
      cat "$work/out.txt" "$work/err.txt" >&2
      fail "caselift-setup.exe ended with status $status after its window was closed (124: still running)"
    }
    "$python" "$here/check-setup-window.py" "$work/setup-closed.txt"
    [ ! -s "$work/err.txt" ] || {
      cat "$work/err.txt" >&2
      fail "caselift-setup.exe wrote to its error stream"
    }
    echo "closing the window ended caselift-setup.exe with the event loop's status 0"
    ;;

  setup-interrupt)
    # A console Ctrl+C is SIGINT to the program's Wine process.
    use_zip_prefix
    start_in "$app_dir" "$app_win\\caselift-setup.exe"
    window=$(wait_window Caselift 120)
    sleep 1
    setup_pid=$(program_process "$started" caselift-setup.exe) || fail "no process runs caselift-setup.exe"
    kill -INT "$setup_pid"
    status=0
    wait_process "$started" 30 || status=$?
    cp "$work/out.txt" "$work/setup-interrupted.txt"
    if [ $status -eq 124 ]; then
      close_window "$window"
      fail "caselift-setup.exe did not end on SIGINT within 30s"
    fi
    [ $status -eq 0 ] || {
      cat "$work/out.txt" "$work/err.txt" >&2
      fail "caselift-setup.exe ended with status $status on Ctrl+C"
    }
    "$python" "$here/check-setup-window.py" "$work/setup-interrupted.txt" interrupted
    ;;

  clicked)
    use_zip_prefix
    # The case and the report in a Cyrillic folder. The names typed into the
    # dialogs are Latin: xdotool types a Cyrillic letter by remapping a key
    # for the moment, and Wine, which reads the keyboard map once, types
    # another letter. The Cyrillic reaches the program through the dialogs'
    # folder.
    folder="$wine_c/Расчёты по потокам"
    rm -rf "$folder"
    mkdir -p "$folder"
    cp "$root/examples/cases/gas_plant.json" "$folder/gas_plant.hsc"
    cp "$root/examples/cases/gas_plant_rich_feed.json" "$folder/gas_plant_rich_feed.hsc"
    # The comparison's time, shown on «Сводка», fixed as for the Linux build's.
    export SOURCE_DATE_EPOCH=1735725600
    # Where the window's widgets are; inside the prefix, as nothing else is
    # reachable from it.
    map=$wine_c/caselift-widgets.txt
    rm -f "$map"
    export CASELIFT_WIDGET_MAP='C:\caselift-widgets.txt'
    # Started from that folder: the file dialogs open there.
    start_in "$folder" "$app_win\\caselift.exe"
    window=$(wait_window Caselift 120)
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$window")"
    # The area below the menu bar keeps the window's 800 × 400 whatever the
    # menu bar's height.
    menu_height=$((HEIGHT - 400))
    [ "$WIDTH" -eq 800 ] && [ "$menu_height" -gt 0 ] && [ "$menu_height" -lt 60 ] ||
      fail "the window is ${WIDTH}x${HEIGHT}: not 800 wide and 400 high below a menu bar"
    echo "the window: ${WIDTH}x${HEIGHT}, the menu bar ${menu_height} high"

    # «Обзор...» and the case in the open dialog.
    click browse_button
    dialog=$(wait_window "Выбрать файл HYSYS симуляции" 60)
    sleep 1
    xdotool type --delay 40 'gas_plant.hsc'
    xdotool key Return
    wait_gone "$dialog" 30

    # The pressure unit, chosen in the box's open list.
    unit=kg/cm2_g
    click pressure_combo
    click "pressure_combo/$unit"
    # The list closes once the unit is taken.
    for _ in $(seq 50); do
      grep -q "^pressure_combo/" "$map" 2>/dev/null || break
      sleep 0.2
    done

    # «Файл отчета...» and the report's name in the save dialog.
    click report_button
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

    # The paths as the window shows them, in Windows' own form: each field's
    # text is selected and copied (Ctrl+A, Ctrl+C) and read from the
    # clipboard, which Wine shares with the X display.
    case_win='C:\Расчёты по потокам\gas_plant.hsc' report_win='C:\Расчёты по потокам\report.xlsx'
    for field in "file_label $case_win" "report_label $report_win"; do
      read -r widget expected <<<"$field"
      click "$widget"
      sleep 0.3
      xdotool key ctrl+a ctrl+c
      sleep 0.5
      shown=$(clipboard_text)
      [ "$shown" = "$expected" ] || fail "the window shows the path «$shown», not «$expected»"
      echo "the window shows $shown"
    done

    # «Создать отчет»: the notice, then the report, then the success dialog,
    # whose text names the workbook with backslashes.
    click create_button
    dialog=$(wait_window "Выполнение" 60)
    press_return_in "$dialog"
    dialog=$(wait_window "Успехо" 120)
    copied=$(dialog_text "$dialog")
    grep -qxF 'Отчет успешно создан:' <<<"$copied" && grep -qxF "$report_win" <<<"$copied" ||
      fail "the success dialog does not name «$report_win»: $copied"
    echo "the success dialog names $report_win"
    press_return_in "$dialog"
    wait_gone "$dialog" 30

    book="$folder/report.xlsx"
    [ -f "$book" ] || fail "no workbook «$book»; the folder holds: $(ls -A "$folder")"
    "$linux_bin/caselift-report" "$root/examples/cases/gas_plant.json" -p "$unit" -o "$work/linux.xlsx" >/dev/null
    bash "$here/same-workbooks.sh" "the window's report" "$work/linux.xlsx" "$book" "$work"

    # «Отчеты» in the menu bar, then its item «Сравнить кейсы…».
    click reports_menu
    click compare_action
    dialog=$(wait_window "Сравнение кейсов" 60)
    sleep 1
    # The base is the window's case, so «Добавить...» has the focus: Space
    # opens the file dialog, in the base case's folder.
    xdotool key space
    files=$(wait_window "Добавить измененные кейсы" 60)
    sleep 1
    xdotool type --delay 40 'gas_plant_rich_feed.hsc'
    xdotool key Return
    wait_gone "$files" 30
    # Enter presses the dialog's default button, «Сравнить», wherever the
    # focus is.
    press_return_in "$dialog"
    success=$(wait_window "Успехо" 120)
    copied=$(dialog_text "$success")
    comparison_win='C:\Расчёты по потокам\gas_plant-сравнение.xlsx'
    grep -qxF 'Книга сравнения записана:' <<<"$copied" && grep -qxF "$comparison_win" <<<"$copied" ||
      fail "the success dialog does not name «$comparison_win»: $copied"
    # The Linux console's account of the same comparison, of cases of the
    # same names (the workbook shows the files' names).
    mkdir -p "$work/linux-cases"
    cp "$root/examples/cases/gas_plant.json" "$work/linux-cases/gas_plant.hsc"
    cp "$root/examples/cases/gas_plant_rich_feed.json" "$work/linux-cases/gas_plant_rich_feed.hsc"
    "$linux_bin/caselift-report" --compare "$work/linux-cases/gas_plant.hsc" "$work/linux-cases/gas_plant_rich_feed.hsc" \
      -p "$unit" -o "$work/linux-comparison.xlsx" >"$work/linux-comparison.txt" ||
      fail "caselift-report --compare failed: $(cat "$work/linux-comparison.txt")"
    diff <(grep -E '^  ' "$work/linux-comparison.txt") <(grep -E '^  ' <<<"$copied") >&2 ||
      fail "the success dialog's account of the differences is not the Linux console's"
    echo "the success dialog names $comparison_win and tells the differences as the console does"
    press_return_in "$success"
    wait_gone "$success" 30
    # A comparison made closes its dialog.
    wait_gone "$dialog" 30
    bash "$here/same-workbooks.sh" "the window's comparison" "$work/linux-comparison.xlsx" \
      "$folder/gas_plant-сравнение.xlsx" "$work" --all

    # «Отчеты», then «Материальный баланс…»: the window's case, the shipped
    # template and the workbook proposed beside the case, so Enter presses
    # «Построить».
    click reports_menu
    click balance_action
    dialog=$(wait_window "Материальный баланс" 60)
    sleep 1
    press_return_in "$dialog"
    success=$(wait_window "Успехо" 120)
    copied=$(dialog_text "$success")
    balance_win='C:\Расчёты по потокам\gas_plant-баланс.xlsx'
    # The Linux console's account of the same balance, of a case of the same name.
    mkdir -p "$work/linux-balance"
    cp "$root/examples/cases/gas_plant.json" "$work/linux-balance/gas_plant.hsc"
    "$linux_bin/caselift-report" --balance "$work/linux-balance/gas_plant.hsc" -o "$work/linux-balance.xlsx" \
      >"$work/linux-balance.txt" || fail "caselift-report --balance failed: $(cat "$work/linux-balance.txt")"
    # The dialog: where the workbook went, then what the console says besides.
    notes=$(grep -E '^(В HYSYS нет члена|Не рассчитаны потоки)' "$work/linux-balance.txt" || true)
    expected=$(printf 'Книга баланса записана:\n%s\n' "$balance_win"; [ -z "$notes" ] || printf '\n%s\n' "$notes")
    # A message box copies itself as its title, its text and its buttons
    # between lines of dashes.
    shown=$(awk '/^-+$/ { n++; next } n == 2' <<<"$copied")
    [ "$shown" = "$expected" ] || fail "the success dialog says «$shown», not «$expected» (copied: $copied)"
    echo "the success dialog names $balance_win and what the console says of the case"
    press_return_in "$success"
    wait_gone "$success" 30
    # A balance built closes its dialog.
    wait_gone "$dialog" 30
    bash "$here/same-workbooks.sh" "the window's balance" "$work/linux-balance.xlsx" \
      "$folder/gas_plant-баланс.xlsx" "$work" --all

    close_window "$window"
    status=0
    wait_process "$started" 30 || status=$?
    [ $status -eq 0 ] || fail "caselift.exe ended with status $status after the report, the comparison and the balance (124: still running)"
    ;;

  msi)
    release_paths
    use_display
    uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
    # The data of a registry value; empty when there is none.
    reg_value() {
      "$wine_bin" reg query "$1" /v "$2" </dev/null 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 \{2,\}REG_[A-Z_]* \{2,\}//p"
    }
    # check_shortcut NAME TARGET WORKING_DIR: the Start menu shortcut NAME starts
    # TARGET in WORKING_DIR (Windows paths, their case aside).
    check_shortcut() {
      local lnk=$menu/$1 found dir
      [ -f "$lnk" ] || fail "no Start menu shortcut «$1»; the folder holds: $(ls -A "$menu" 2>&1)"
      mapfile -t found < <("$python" "$here/msi_inspect.py" shortcut "$lnk")
      dir=${found[1],,}
      [ "${found[0],,}" = "${2,,}" ] && [ "${dir%\\}" = "${3,,}" ] \
        || fail "the shortcut «$1» starts «${found[0]}» in «${found[1]}», not «$2» in «$3»"
      printf 'Start menu: %s → %s (in %s)\n' "$1" "${found[0]}" "${found[1]}"
    }
    # Wine's list of installed programs, one "product code|||name" a line.
    # A program started just as the prefix's Wine server, left without
    # programs after msiexec, shuts down has been seen to fail at once under
    # load: such a failure is said and the list asked once more.
    installed_programs() {
      local out status=0
      out=$("$wine_bin" uninstaller --list </dev/null 2>&1) || status=$?
      if [ $status -ne 0 ]; then
        echo "RETRY: uninstaller --list ended with status $status: $out" >&2
        status=0
        out=$("$wine_bin" uninstaller --list </dev/null 2>&1) || status=$?
      fi
      printf '%s\n' "$out" | tr -d '\r' | grep '|||' || [ $status -eq 0 ]
      return $status
    }
    # check_installation VERSION [FILE...]: one installation, of VERSION. Its
    # folder holds exactly the zip's files and, besides them, only the user's
    # FILEs; the two Start menu shortcuts start the installed window and launcher;
    # the installed programs list has one Caselift, of VERSION, whose uninstall
    # command is Windows Installer's for its product ($product_code,
    # $uninstall_command).
    check_installation() {
      local version=$1 entries; shift
      "$python" "$here/msi_inspect.py" same-as-zip "$zip" "$installed" "$@" || fail "the installation folder $installed is not the zip's files"
      [ "$(ls -A "$menu" | wc -l)" -eq 2 ] || fail "the Start menu folder holds: $(ls -A "$menu")"
      check_shortcut Caselift.lnk "$installed_win\\caselift.exe" "$user_win\\Documents"
      # The launcher reads requirements_gui.txt from its working directory.
      check_shortcut "Caselift — проверка и запуск.lnk" "$installed_win\\caselift-setup.exe" "$installed_win"
      # What Wine's list of installed programs shows: product code|||name.
      entries=$(installed_programs) || fail "Wine's list of installed programs cannot be read: $entries"
      [ "$(printf '%s\n' "$entries" | grep -c '|||Caselift$')" -eq 1 ] \
        || fail "the installed programs list is not one Caselift: $entries"
      product_code=$(printf '%s\n' "$entries" | sed -n 's/^\({[0-9A-F-]*}\)|||Caselift$/\1/p')
      # Wine keeps every package's entry here, a per-user one too; Windows keeps
      # a per-user product's entry with that user's installer data.
      local shown
      shown=$(reg_value "$uninstall_key\\$product_code" DisplayVersion)
      [ "$shown" = "$version" ] || fail "the installed programs list shows version «$shown», not $version"
      uninstall_command=$(reg_value "$uninstall_key\\$product_code" UninstallString)
      [ "$uninstall_command" = "MsiExec.exe /X$product_code" ] || fail "the uninstall command is «$uninstall_command»"
      printf 'installed programs: Caselift %s %s, removed by «%s»\n' "$version" "$product_code" "$uninstall_command"
    }

    # The package as IT would deploy it, into another new prefix with only the
    # stand-in simulator: installed without a window, started from the Start
    # menu, a report, a newer version over it and an older one refused, and its
    # removal, which takes everything of ours and nothing of the user's.
    say "--- the MSI package: installed by msiexec /qn in a new prefix"
    version=${name#caselift-}
    version=${version%-win64}
    # What Wine does not enforce: a package that asks for no elevation (Windows
    # shows no administrator prompt, word count bit 8) and installs for the user
    # alone (no ALLUSERS).
    words=$(msiinfo suminfo "$msi" | sed -n 's/^Source: \([0-9]*\).*/\1/p')
    [ -n "$words" ] && [ $((words & 8)) -ne 0 ] || fail "the package asks for administrator rights (word count «$words»)"
    properties=$(msiinfo export "$msi" Property) || fail "msiinfo cannot read $msi"
    ! grep -q '^ALLUSERS' <<<"$properties" || fail "the package sets ALLUSERS: it installs for all users"
    new_prefix "$work/msi-prefix"
    user_win="C:\\users\\$(basename "$profile")"
    installed=$profile/AppData/Local/Programs/Caselift
    installed_win="$user_win\\AppData\\Local\\Programs\\Caselift"
    menu="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Caselift"
    cp "$msi" "$profile/Downloads/"
    "$wine_bin" msiexec /i "$user_win\\Downloads\\$(basename "$msi")" /qn </dev/null >/dev/null 2>&1 \
      || fail "msiexec /i $(basename "$msi") /qn failed"
    check_installation "$version"

    say "--- the MSI package: the installed caselift.exe"
    # As its Start menu entry starts it (checked above), from the user's
    # documents. Not through the shortcut itself: Wine's start does not wait for
    # a program it starts through one, and its exit status would be lost.
    open_and_close "the installed caselift.exe" "$profile/Documents" "$installed_win\\caselift.exe"

    say "--- the MSI package: a report by the installed caselift-report.exe"
    # The user's case and report in the user's documents; a copy of the report
    # kept in the installation folder too (the launcher's working folder, where
    # its dialogs open): both the user's, to outlive an upgrade and the removal.
    reports="$profile/Documents/Отчёты по потокам"
    mkdir -p "$reports"
    cp "$root/examples/cases/gas_plant.json" "$profile/Documents/gas_plant.hsc"
    book="$reports/газовый завод.xlsx"
    (cd "$reports" && "$wine_bin" "$installed_win\\caselift-report.exe" "$user_win\\Documents\\gas_plant.hsc" \
      -o "$user_win\\Documents\\Отчёты по потокам\\газовый завод.xlsx" </dev/null >"$work/msi-report.txt" 2>&1) \
      || fail "the installed caselift-report.exe failed: $(cat "$work/msi-report.txt")"
    "$linux_bin/caselift-report" "$root/examples/cases/gas_plant.json" -o "$work/msi-linux.xlsx" >/dev/null
    bash "$here/same-workbooks.sh" "the installed caselift-report" "$work/msi-linux.xlsx" "$book" "$work"
    cp "$book" "$installed/отчёт.xlsx"
    (cd "$profile" && sha256sum "${book#"$profile"/}" "${installed#"$profile"/}/отчёт.xlsx") >"$work/msi-reports.sha256"

    say "--- the MSI package: a newer version over it; an older one refused"
    IFS=. read -r major minor build_number <<<"$version"
    newer=$major.$minor.$((build_number + 1))
    newer_msi=caselift-$newer-win64.msi
    cmake -DVERSION="$newer" -DFOLDER="$release" -DMSI="$profile/Downloads/$newer_msi" -P "$root/cmake/msi/make_msi.cmake" \
      >/dev/null || fail "no package of version $newer"
    older_code=$product_code
    "$wine_bin" msiexec /i "$user_win\\Downloads\\$newer_msi" /qn </dev/null >/dev/null 2>&1 \
      || fail "msiexec /i $newer_msi /qn over $version failed"
    check_installation "$newer" отчёт.xlsx
    [ "$product_code" != "$older_code" ] || fail "versions $version and $newer have the same product code $product_code"
    status=0
    "$wine_bin" msiexec /i "$user_win\\Downloads\\$(basename "$msi")" /qn </dev/null >/dev/null 2>&1 || status=$?
    [ $status -ne 0 ] || fail "the package of $version installed over $newer"
    check_installation "$newer" отчёт.xlsx
    echo "$version refused over $newer (msiexec status $status)"

    say "--- the MSI package: removed by its uninstall command"
    read -r -a command <<<"$uninstall_command"
    "$wine_bin" "${command[@]}" /qn </dev/null >/dev/null 2>&1 || fail "«$uninstall_command /qn» failed"
    [ "$(cd "$installed" && find . -mindepth 1 -printf '%P\n')" = отчёт.xlsx ] \
      || fail "left in the installation folder besides the user's report: $(cd "$installed" && find . -mindepth 1 -printf '%P ')"
    [ ! -e "$menu" ] || fail "the Start menu folder is left: $(ls -A "$menu")"
    left=$(installed_programs) || fail "Wine's list of installed programs cannot be read: $left"
    ! grep -q '|||Caselift' <<<"$left" || fail "Caselift is still in the installed programs list"
    [ -z "$(find "$wine_c/windows/Installer" -iname '*.msi' 2>/dev/null)" ] \
      || fail "Windows Installer's copy of the package is left: $(find "$wine_c/windows/Installer" -iname '*.msi')"
    (cd "$profile" && sha256sum --quiet -c "$work/msi-reports.sha256") || fail "the user's reports changed"
    # Nothing of ours in the registry: no key or value named by a code of either
    # package (Windows Installer's own records), no HKCU\Software\Caselift.
    wineserver -w
    { "$python" "$here/msi_inspect.py" codes "$msi" "$profile/Downloads/$newer_msi"; echo '[Software\\Caselift]'; } >"$work/msi-codes.txt"
    if grep -i -n -F -f "$work/msi-codes.txt" "$WINEPREFIX/user.reg" "$WINEPREFIX/system.reg" >"$work/msi-left.txt"; then
      head -n 20 "$work/msi-left.txt" >&2
      fail "the registry keeps entries of the removed package (see $work/msi-left.txt)"
    fi
    echo "removed: no file, shortcut or registry entry of ours is left; the user's reports are as they were"
    stop_prefix "$WINEPREFIX"
    ;;

  *) fail "no step «$step»" ;;
esac
