#!/usr/bin/python3
"""caselift-setup.exe's console output in its default mode, line by line.

    check-setup-window.py OUTPUT_FILE [interrupted]

The lines a user sees when everything is in place on Windows: the banner,
the runtime and system tests passing, the installer step (the release's
caselift-install.cmd, whose own line comes in between), the COM bridge step
(no post-install script in a release), the five components, "Установка
завершена!" and the window's start. With "interrupted", the farewell of a
Ctrl+C while the window was open follows. The forms are those the launcher's
Linux tests expect; only the runtime's and the system's versions vary.
"""
import sys

RULE = "=" * 60
BLOCKS = "█" * 60
ANY = None  # a line whose text is not checked


def header(title):
    return ["", RULE, "  " + title, RULE, ""]


def expected(interrupted):
    lines = ["", "", BLOCKS, "█  Caselift - Setup & Quick Start", BLOCKS]
    lines += header("Проверка версии GCC") + ["Текущая версия: GCC *", "✓ Версия GCC соответствует требованиям"]
    lines += header("Проверка операционной системы") + ["ОС: Windows *", "✓ ОС поддерживается"]
    lines += header("Установка зависимостей") + [
        "Установка пакетов из requirements_gui.txt...",
        # caselift-install.cmd's own line. It says "Все библиотеки Caselift на
        # месте", and does so on Windows, where cmd reads the lines after its
        # "chcp 65001" as UTF-8; Wine's cmd reads a batch file in the OEM code
        # page whatever chcp says, so under Wine the line comes garbled. It is
        # checked for being there, not for its text.
        ANY,
        "✓ Все зависимости установлены"]
    lines += header("Настройка пакета caselift-com-bridge") + [
        "Запуск послеустановочного шага caselift-com-bridge...",
        "ℹ Послеустановочный скрипт caselift-com-bridge не найден",
        "ℹ Это может быть нормально для новых версий caselift-com-bridge"]
    lines += header("Проверка импорта модулей") + [
        "✓ %s успешно импортирован" % name
        for name in ("Qt5Widgets", "caselift_core", "zlib", "gui_main", "caselift-com-bridge")]
    lines += header("Установка завершена!") + [
        "✓ Все требуемые модули установлены и проверены", "", "Запуск приложения...", ""]
    lines += header("Запуск Caselift") + [
        "ℹ Запуск графического интерфейса...", "(Это окно можно закрыть безопасно)", ""]
    if interrupted:
        lines += ["", "", "Приложение закрыто пользователем"]
    return lines


def main():
    raw = open(sys.argv[1], "rb").read()
    want = expected(len(sys.argv) > 2 and sys.argv[2] == "interrupted")
    lines = raw.replace(b"\r\n", b"\n").split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()  # the last line's break
    got = []
    for i, line in enumerate(lines):
        if i < len(want) and want[i] is ANY:
            got.append(line.decode("utf-8", "replace"))
            continue
        try:
            got.append(line.decode("utf-8"))  # strict: a wrong code page shows here
        except UnicodeDecodeError as e:
            sys.exit("check-setup-window: line %d is not UTF-8: %s" % (i + 1, e))
    text = "\n".join(got)
    problems = []
    for i in range(max(len(got), len(want))):
        g = got[i] if i < len(got) else "<none>"
        w = want[i] if i < len(want) else "<none>"
        if w is ANY:
            same = i < len(got)
        else:
            same = g.startswith(w[:-1]) if w.endswith(" *") else g == w
        if not same:
            problems.append("line %d: expected %r, got %r" % (i + 1, w, g))
    if problems:
        print(text)
        sys.exit("check-setup-window: " + "\ncheck-setup-window: ".join(problems[:10]))
    print("caselift-setup.exe: %d lines as expected" % len(got))


main()
