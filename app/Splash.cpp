#include "app/Splash.h"
#include "core/Version.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

TfmSplash::TfmSplash(bool noSplash)
    // It has a taskbar button of its own; only NOSPLASH lets other windows cover it.
    : QWidget(nullptr, noSplash ? Qt::Window | Qt::FramelessWindowHint
                                : Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      lblVersion(new QLabel(QStringLiteral("Версия 8.0"), this)) {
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
}

void TfmSplash::FormCreate() {
    const QString version = vesk::programVersion();
    if (!version.isEmpty())
        lblVersion->setText(QStringLiteral("Версия ") + version);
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
