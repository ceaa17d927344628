/*
 * Stores window geometry in the settings as Base64 text under the window's name, and keeps a
 * restored window inside a screen's available area. restoreFormPosition loads the geometry and
 * then fits the window; saveFormPosition stores it and swallows any error.
 */
#include "app/widgets/FormStorage.h"
#include "core/Settings.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace vesk::widgets {

void fitToScreen(QWidget* form) {
    // Tries the screen under the window's centre, then the window's own screen, then the primary
    // one; with none, the window is left as it is.
    QScreen* screen = QGuiApplication::screenAt(form->geometry().center());
    if (!screen)
        screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame (title bar and borders) must fit too.
    const QMargins frame(form->geometry().left() - form->frameGeometry().left(),
                         form->geometry().top() - form->frameGeometry().top(),
                         form->frameGeometry().right() - form->geometry().right(),
                         form->frameGeometry().bottom() - form->geometry().bottom());
    const QRect room = available.marginsRemoved(frame);
    // Maximized windows, and an area too small for the frame, are left untouched.
    if (form->isMaximized() || room.isEmpty())
        return;
    // Shrinks to the room but never below the minimum size, which wins when it is larger.
    const QSize size = form->size().boundedTo(room.size()).expandedTo(form->minimumSize());
    if (size != form->size())
        form->resize(size);
    QRect g(form->pos() + QPoint(frame.left(), frame.top()), size);
    // Clamps the left edge of the client area into the room: with a room of 0..1919, a width of
    // 800 and a left edge of 1500, the window moves to 1120. The max pins a window wider than the
    // room to its left edge.
    g.moveLeft(std::clamp(g.left(), room.left(), std::max(room.left(), room.right() - g.width() + 1)));
    g.moveTop(std::clamp(g.top(), room.top(), std::max(room.top(), room.bottom() - g.height() + 1)));
    // Adds the frame offset back, because move() places the frame, not the client area.
    form->move(g.topLeft() - QPoint(frame.left(), frame.top()));
}

void restoreFormPosition(QWidget* form, const QString& name) {
    const QString stored = setting(Setting::FormGeometry, name);
    if (!stored.isEmpty())
        form->restoreGeometry(QByteArray::fromBase64(stored.toLatin1()));
    fitToScreen(form);
}

void saveFormPosition(const QWidget* form, const QString& name) {
    try {
        setSetting(Setting::FormGeometry, QString::fromLatin1(form->saveGeometry().toBase64()), name);
    } catch (...) {
        // A position that cannot be remembered is no reason to disturb the user.
    }
}

} // namespace vesk::widgets
