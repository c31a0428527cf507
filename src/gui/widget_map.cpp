/*
 * Writes the screen places of the application's named widgets to a file when a top-level window is
 * shown, hidden, moved or resized. An event filter on the application sees these events and starts
 * one zero-delay timer for a burst of them, with pending_ as the flag that merges them. write()
 * then walks the visible windows and their visible children, and put_widget() adds the menu
 * entries and open list items, which are not widgets of their own.
 */
#include "widget_map.hpp"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QRect>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

namespace caselift {

namespace {

void put(QTextStream& out, const QString& name, const QRect& rect) {
    out << name << '\t' << rect.x() << '\t' << rect.y() << '\t' << rect.width() << '\t' << rect.height() << '\n';
}

QRect on_screen(const QWidget& widget, const QRect& rect) { return {widget.mapToGlobal(rect.topLeft()), rect.size()}; }

// Ours, not Qt's own parts ("qt_scrollarea_viewport", ...), which repeat.
bool named(const QObject& object) {
    return !object.objectName().isEmpty() && !object.objectName().startsWith(QLatin1String("qt_"));
}

void put_widget(QTextStream& out, const QWidget& widget) {
    if (named(widget)) put(out, widget.objectName(), on_screen(widget, widget.rect()));
    if (const auto* bar = qobject_cast<const QMenuBar*>(&widget)) {
        for (QAction* action : bar->actions()) {
            // An entry that opens a menu goes by the menu's name, a plain entry by its action's
            // name.
            const QObject& owner = action->menu() ? static_cast<const QObject&>(*action->menu()) : *action;
            if (named(owner) && action->isVisible())
                put(out, owner.objectName(), on_screen(widget, bar->actionGeometry(action)));
        }
    } else if (const auto* menu = qobject_cast<const QMenu*>(&widget)) {
        for (QAction* action : menu->actions())
            if (named(*action) && action->isVisible())
                put(out, action->objectName(), on_screen(widget, menu->actionGeometry(action)));
    } else if (const auto* combo = qobject_cast<const QComboBox*>(&widget)) {
        const QAbstractItemView* list = combo->view();
        // The list of a closed combo box is hidden, so its items have no place on the screen.
        if (list == nullptr || !list->isVisible()) return;
        // The part of each item the list shows, which is where a click takes it.
        const QRect shown = list->viewport()->rect();
        for (int row = 0; row < combo->count(); ++row) {
            // Both rectangles are in the viewport's coordinates. With a viewport 100 high, an item
            // at y 90 and 20 high is cut to a height of 10; an item scrolled out of view becomes
            // empty and is left out.
            const QRect item = list->visualRect(combo->model()->index(row, combo->modelColumn())).intersected(shown);
            if (!item.isEmpty())
                put(out, combo->objectName() + QLatin1Char('/') + combo->itemText(row),
                    on_screen(*list->viewport(), item));
        }
    }
}

}  // namespace

WidgetMap::WidgetMap(QString file) : file_(std::move(file)) { qApp->installEventFilter(this); }

bool WidgetMap::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize: {
        const auto* widget = qobject_cast<const QWidget*>(watched);
        // Once the window's layout has settled: after the events now queued.
        if (widget != nullptr && widget->isWindow() && !pending_) {
            pending_ = true;
            QTimer::singleShot(0, this, [this] {
                // Cleared before writing, so a window event that comes up during write() can
                // schedule another map.
                pending_ = false;
                write();
            });
        }
        break;
    }
    default: break;
    }
    // False lets the event go on to its receiver; the filter only watches.
    return false;
}

void WidgetMap::write() {
    // Replaced whole, so a reader never sees half a map.
    QSaveFile file(file_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        put_widget(out, *window);
        for (const QWidget* widget : window->findChildren<QWidget*>())
            if (widget->isVisible()) put_widget(out, *widget);
    }
    // The stream holds text in its own buffer, which must reach the file before commit() puts it
    // in place of the old map.
    out.flush();
    file.commit();
}

}  // namespace caselift
