// Paths as the platform writes them. Qt's dialogs hand back paths with
// forward slashes everywhere, which a Windows user never types or reads; the
// window shows every path, and hands every path on, through here.
#pragma once

#include <QDir>
#include <QString>

namespace caselift {

// Backslashes on Windows; on other systems the path is left as it is (a
// backslash there is a character of a file name).
inline QString native_path(const QString& path) { return QDir::toNativeSeparators(path); }

}  // namespace caselift
