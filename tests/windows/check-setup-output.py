#!/usr/bin/python3
"""caselift-setup.exe --install-only's console output under Wine: the
operating system test passes, the output is well-formed UTF-8 with its
Cyrillic letters and signs, and the component test gives one line per
component, the missing one included.

    check-setup-output.py OUTPUT_FILE WINDOW

WINDOW is 1 where the build has the window (Qt and the window module beside
the launcher), 0 where it has not.
"""
import sys

raw = open(sys.argv[1], "rb").read()
# Every line is strict UTF-8 (a wrong code page shows here) but the one
# caselift-install.cmd prints after the launcher's "Установка пакетов из ...":
# Wine's cmd reads a batch file in the OEM code page whatever chcp says.
lines = []
for number, line in enumerate(raw.replace(b"\r\n", b"\n").split(b"\n"), 1):
    installer_line = bool(lines) and lines[-1].startswith("Установка пакетов из ")
    try:
        lines.append(line.decode("utf-8", "replace" if installer_line else "strict"))
    except UnicodeDecodeError as e:
        sys.exit("check-setup: line %d of the output is not UTF-8: %s" % (number, e))
text = "\n".join(lines)
problems = []

def expect(condition, what):
    if not condition:
        problems.append(what)

def section(title):
    """The non-empty lines after a header, up to the next header."""
    rule = "=" * 60
    for i in range(len(lines) - 2):
        if lines[i:i + 3] == [rule, "  " + title, rule]:
            body = []
            for line in lines[i + 3:]:
                if line == rule:
                    break
                body.append(line)
            return [l for l in body if l != ""]
    problems.append("no header «%s»" % title)
    return []

system = section("Проверка операционной системы")
expect(len(system) == 2 and system[0].startswith("ОС: Windows"), "the system lines: %r" % system)
expect(system[-1:] == ["✓ ОС поддерживается"], "the system verdict: %r" % system)

# Everything a release carries beside the launcher is there; Qt and the
# window module, which needs it, only where the build has the window.
components = section("Проверка импорта модулей")
window = sys.argv[2] == "1"
def line(name, present):
    return "✓ %s успешно импортирован" % name if present else "✗ %s не установлен" % name
expected = [line("Qt5Widgets", window), line("caselift_core", True), line("zlib", True), line("gui_main", window)]
expect(len(components) == 5, "five component lines: %r" % components)
expect(components[:4] == expected, "component lines: %r" % components)
expect(len(components) == 5 and components[4].startswith("✓ ") and components[4].endswith(" успешно импортирован"),
       "the COM client's line: %r" % components[4:])

install = section("Установка зависимостей")
expect(any(l.startswith(("✓ ", "✗ ")) for l in install), "the installation's verdict: %r" % install)
expect(any(l.startswith("ℹ ") for l in lines), "no information line")

if problems:
    print(text)
    sys.exit("check-setup: " + "\ncheck-setup: ".join(problems))
print("caselift-setup --install-only: the output is as expected")
