#include "app/Splash.h"
#include "core/Version.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

TfmSplash::TfmSplash(bool noSplash)
    // It has a taskbar button of its own; only NOSPLASH lets other windows cover it.
    : QWidget(nullptr, noSplash ? Qt::Window | Qt::FramelessWindowHint
                                : Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      lblVersion(new QLabel(QStringLiteral("Версия 8.0"), this)), stayOnTop_(!noSplash), onTop_(!noSplash) {
    setWindowTitle(QStringLiteral("ВЕСК"));
    setFixedSize(443, 413);
    setCursor(Qt::WaitCursor);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::WindowText, QColor(0xd0, 0xd8, 0xe8));
    setPalette(p);
    lblVersion->setGeometry(16, 380, 411, 20);
    lblVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - rect().center());
    FormCreate();
    qApp->installEventFilter(this);
}

TfmSplash::~TfmSplash() {
    qApp->removeEventFilter(this);
}

void TfmSplash::FormCreate() {
    const QString version = vesk::programVersion();
    if (!version.isEmpty())
        lblVersion->setText(QStringLiteral("Версия ") + version);
}

bool TfmSplash::waitsForUser(const QWidget* w) const {
    if (!w || w == this || !w->isWindow() || !w->isVisible())
        return false;
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

// Every window the program shows during start-up (the login, a message, the main window) is
// shown while the splash is there; under a window manager that keeps "stay on top" windows
// above all others the splash would hide it, with the keyboard's focus behind it.
bool TfmSplash::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w != this && w->isWindow()) {
            if (event->type() == QEvent::Show && waitsForUser(w))
                stepBack(w);
            else if (event->type() == QEvent::Hide)
                // Once the window is gone, unless another one still waits.
                QTimer::singleShot(0, this, [this] { comeForward(); });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfmSplash::stepBack(QWidget* waiting) {
    setOnTop(false);
    // After the window manager has mapped it: a request before that is lost.
    QTimer::singleShot(0, waiting, [w = QPointer<QWidget>(waiting)] {
        if (!w || !w->isVisible())
            return;
        w->raise();
        w->activateWindow();
    });
}

void TfmSplash::comeForward() {
    if (!stayOnTop_ || onTop_)
        return;
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (waitsForUser(w))
            return;
    setOnTop(true);
}

// On the shown window, without hiding it again as QWidget::setWindowFlags would.
void TfmSplash::setOnTop(bool on) {
    if (onTop_ == on)
        return;
    onTop_ = on;
    const Qt::WindowFlags flags = windowFlags().setFlag(Qt::WindowStaysOnTopHint, on);
    overrideWindowFlags(flags);
    if (QWindow* handle = windowHandle())
        handle->setFlags(flags);
    if (!on)
        lower();
}

void TfmSplash::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0, QColor(0x0b, 0x1e, 0x3f));
    sky.setColorAt(1, Qt::black);
    painter.fillRect(rect(), sky);
    painter.setPen(QPen(QColor(0x3c, 0x8d, 0xd8), 6));
    painter.drawEllipse(QPoint(width() / 2, 150), 70, 70);
    painter.drawLine(width() / 2 - 35, 150, width() / 2 + 35, 150);
    painter.drawLine(width() / 2, 115, width() / 2, 185);
    QFont title = font();
    title.setPointSize(40);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 240, width(), 60), Qt::AlignCenter, QStringLiteral("ВЕСК"));
    QFont sub = font();
    sub.setPointSize(10);
    painter.setFont(sub);
    painter.setPen(QColor(0xa0, 0xb0, 0xc8));
    painter.drawText(QRect(0, 300, width(), 40), Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("Подписание электронных медицинских документов"));
}
