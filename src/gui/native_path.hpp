// Paths and texts as the window hands them on. Qt's dialogs hand back paths
// with forward slashes everywhere, which a Windows user never types or reads;
// the window and its dialogs show every path, and hand every path on,
// through here. Texts cross into the core as UTF-8, so Cyrillic paths
// survive.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QDir>
#include <QString>

namespace caselift {

// Backslashes on Windows; on other systems the path is left as it is (a
// backslash there is a character of a file name).
inline QString native_path(const QString& path) { return QDir::toNativeSeparators(path); }

// A workbook path as the save dialog returned it, ending in ".xlsx": the
// suffix is added unless the name ends in exactly that (so "отчет.XLSX"
// becomes "отчет.XLSX.xlsx").
inline QString with_workbook_suffix(QString path) {
    if (!path.endsWith(QStringLiteral(".xlsx"), Qt::CaseSensitive)) path += QStringLiteral(".xlsx");
    return path;
}

inline QString from_utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

inline std::string to_utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace caselift
