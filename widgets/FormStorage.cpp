#include "widgets/FormStorage.h"
#include "core/Settings.h"

#include <QBasicTimer>
#include <QByteArray>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace vesk::widgets {

namespace {

// The window manager's frame around the window: known once the window is framed; before that
// taken a little larger than a title bar of the style and thin borders, so that the whole frame
// fits whatever the window manager draws.
QMargins frameAround(const QWidget* form) {
    const QRect g = form->geometry(), f = form->frameGeometry();
    if (form->isVisible() && f != g)
        return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
    const int border = 8;
    return {border, form->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, form) + border, border,
            border};
}

// A window whose own window on the screen exists before it is shown (the main window: its HTML
// view makes it) loses a maximised state given before the window manager has mapped it: it is
// maximised once it is on the screen, which it tells by being exposed.
class MaximiseWhenShown : public QObject {
public:
    explicit MaximiseWhenShown(QWidget* form) : QObject(form), form_(form) { form->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == form_ && event->type() == QEvent::Show)
            timer_.start(50, this);
        return false;
    }
    void timerEvent(QTimerEvent*) override {
        if (form_->windowHandle() && form_->windowHandle()->isExposed()) {
            timer_.stop();
            form_->showMaximized();
            deleteLater();
        } else if (++tries_ > 100) {
            timer_.stop();
            deleteLater();
        }
    }

private:
    QWidget* form_;
    QBasicTimer timer_;
    int tries_ = 0;
};

} // namespace

void fitToScreen(QWidget* form) {
    QScreen* screen = QGuiApplication::screenAt(form->geometry().center());
    if (!screen)
        screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen || form->isMaximized() || form->isFullScreen())
        return;
    const QRect room = screen->availableGeometry().marginsRemoved(frameAround(form));
    if (room.isEmpty())
        return;
    QRect g = form->geometry();
    g.setSize(g.size().boundedTo(room.size()).expandedTo(form->minimumSize()));
    g.moveLeft(std::clamp(g.left(), room.left(), std::max(room.left(), room.right() - g.width() + 1)));
    g.moveTop(std::clamp(g.top(), room.top(), std::max(room.top(), room.bottom() - g.height() + 1)));
    // Only when it must: the window's own place (its client area, as restored) is left as it is,
    // where moving it again would place its frame there and let it creep down by a title bar
    // at every opening.
    if (g != form->geometry())
        form->setGeometry(g);
}

void restoreFormPosition(QWidget* form, const QString& name) {
    const QString stored = setting(Setting::FormGeometry, name);
    if (!stored.isEmpty())
        form->restoreGeometry(QByteArray::fromBase64(stored.toLatin1()));
    if (form->isMaximized() && !form->isVisible() && form->testAttribute(Qt::WA_WState_Created)) {
        form->setWindowState(form->windowState() & ~Qt::WindowMaximized);
        new MaximiseWhenShown(form);
    }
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
