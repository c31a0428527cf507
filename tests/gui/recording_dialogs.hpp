// A stand-in for the window's dialogs: answers the file dialogs from a queue
// and records every dialog the window opens, with what the simulator had been
// asked up to that moment.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <ostream>
#include <utility>
#include <vector>

#include <QApplication>
#include <QByteArray>
#include <QCursor>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "gui/dialogs.hpp"

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace caselift::testing {

// A path given with forward slashes as the window shows it: with
// backslashes on Windows, unchanged elsewhere.
inline QString as_shown(QString path) {
#ifdef _WIN32
    path.replace('/', '\\');
#endif
    return path;
}

// A path as the window's dialogs give it, and back, through UTF-8.
inline QString qpath(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(s.data()), static_cast<int>(s.size()));
}

inline std::filesystem::path fspath(const QString& p) {
    const QByteArray bytes = p.toUtf8();
    return std::filesystem::u8path(bytes.constData(), bytes.constData() + bytes.size());
}

// The shape of the application's override cursor, or nothing when none is set.
inline std::optional<Qt::CursorShape> override_cursor() {
    const QCursor* cursor = QApplication::overrideCursor();
    if (cursor == nullptr) return std::nullopt;
    return cursor->shape();
}

struct DialogCall {
    enum class Kind { Open, Save, OpenSeveral, Warning, Information, Critical, Modal };
    Kind kind;
    QWidget* parent;
    QString title;                          // caption of a file dialog, title of a modal dialog
    QString text;                           // filter of a file dialog
    QString dir;                            // start directory of a file dialog
    std::size_t journal_length;             // simulator calls made before the dialog opened
    std::optional<Qt::CursorShape> cursor;  // the override cursor when the dialog opened
    bool progress_shown;                    // whether the parent held a progress display then
};

struct DialogScript {
    std::deque<QString> open_answers;  // an empty string cancels
    std::deque<QString> save_answers;
    std::deque<QStringList> several_answers;  // an empty list cancels
    std::vector<DialogCall> calls;
    // What the user does in a modal dialog of the program's own; once it
    // returns the dialog is closed. Unset, the dialog is closed at once.
    std::function<void(QDialog&)> in_modal;
    std::function<std::size_t()> journal_length = [] { return std::size_t{0}; };
    // When set, the next message box throws this instead of returning.
    std::function<void()> fail_next_message;

    std::vector<DialogCall> of_kind(DialogCall::Kind kind) const {
        std::vector<DialogCall> out;
        for (const auto& c : calls)
            if (c.kind == kind) out.push_back(c);
        return out;
    }
};

class RecordingDialogs final : public Dialogs {
public:
    explicit RecordingDialogs(std::shared_ptr<DialogScript> script) : script_(std::move(script)) {}

    QString open_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override {
        record(DialogCall::Kind::Open, parent, caption, filter, dir);
        return next(script_->open_answers);
    }
    QString save_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override {
        record(DialogCall::Kind::Save, parent, caption, filter, dir);
        return next(script_->save_answers);
    }
    QStringList open_files(QWidget* parent, const QString& caption, const QString& dir,
                           const QString& filter) override {
        record(DialogCall::Kind::OpenSeveral, parent, caption, filter, dir);
        if (script_->several_answers.empty()) throw std::logic_error("the test gave no answer for this file dialog");
        QStringList answer = script_->several_answers.front();
        script_->several_answers.pop_front();
        return answer;
    }
    void warning(QWidget* parent, const QString& title, const QString& text) override {
        message(DialogCall::Kind::Warning, parent, title, text);
    }
    void information(QWidget* parent, const QString& title, const QString& text) override {
        message(DialogCall::Kind::Information, parent, title, text);
    }
    void critical(QWidget* parent, const QString& title, const QString& text) override {
        message(DialogCall::Kind::Critical, parent, title, text);
    }
    // Shown, as the user would see it, for as long as the test acts in it.
    void show_modal(QDialog& dialog) override {
        record(DialogCall::Kind::Modal, dialog.parentWidget(), dialog.windowTitle(), QString());
        if (!script_->in_modal) return;
        const auto act = script_->in_modal;
        dialog.show();
        act(dialog);
        dialog.hide();
    }

private:
    void record(DialogCall::Kind kind, QWidget* parent, const QString& title, const QString& text,
                const QString& dir = {}) {
        const bool progress_shown =
            parent != nullptr && parent->findChild<QWidget*>(QStringLiteral("progress_display")) != nullptr;
        script_->calls.push_back(
            {kind, parent, title, text, dir, script_->journal_length(), override_cursor(), progress_shown});
    }
    void message(DialogCall::Kind kind, QWidget* parent, const QString& title, const QString& text) {
        record(kind, parent, title, text);
        if (script_->fail_next_message) {
            const auto fail = std::exchange(script_->fail_next_message, nullptr);
            fail();
        }
    }
    static QString next(std::deque<QString>& answers) {
        if (answers.empty()) throw std::logic_error("the test gave no answer for this file dialog");
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::shared_ptr<DialogScript> script_;
};

}  // namespace caselift::testing
