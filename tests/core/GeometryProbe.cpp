// A window of the program that remembers its position, opened on the display of DISPLAY as the
// program opens its windows (centred, then its remembered position, before it is shown; the main
// window has its own window on the screen before that, as its HTML view makes it), placed as the
// arguments say, and closed; it prints where it stood:
// "x y width height frameX frameY frameWidth frameHeight maximized".
// Arguments: dialog|main [maximize | place X Y WIDTH HEIGHT]

#include "widgets/FormKit.h"
#include "widgets/FormStorage.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTest>
#include <QTextStream>
#include <memory>

namespace {

// Until the window manager has framed the window and the window stands still.
void waitFramed(QWidget& w) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000 && w.frameGeometry() == w.geometry())
        QTest::qWait(50);
    QTest::qWait(500);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString name = QStringLiteral("fmProbe");
    std::unique_ptr<QWidget> w;
    if (args.value(0) == QLatin1String("main")) {
        w = std::make_unique<QMainWindow>();
        w->resize(700, 450);
        w->winId();
        vesk::widgets::centerOnScreen(w.get());
        vesk::widgets::restoreFormPosition(w.get(), name);
        w->show();
    } else {
        w = std::make_unique<QDialog>();
        w->resize(500, 300);
        vesk::widgets::centerOnScreen(w.get());
        vesk::widgets::restoreFormPosition(w.get(), name);
        w->show();
    }
    // A busy machine (the whole suite two at a time, under the sanitizers) takes its time.
    if (!QTest::qWaitForWindowExposed(w.get(), 30000))
        return 2;
    waitFramed(*w);
    QTest::qWait(500); // a remembered maximised state comes once the window is on the screen
    if (args.value(1) == QLatin1String("maximize")) {
        w->showMaximized();
        // The test reads the state the probe prints.
        static_cast<void>(QTest::qWaitFor([&] { return w->isMaximized(); }, 10000));
        QTest::qWait(1000);
    } else if (args.value(1) == QLatin1String("place")) {
        w->setGeometry(args.value(2).toInt(), args.value(3).toInt(), args.value(4).toInt(),
                       args.value(5).toInt());
        QTest::qWait(1000);
    }
    const QRect g = w->geometry(), f = w->frameGeometry();
    QTextStream(stdout) << g.x() << ' ' << g.y() << ' ' << g.width() << ' ' << g.height() << ' ' << f.x()
                        << ' ' << f.y() << ' ' << f.width() << ' ' << f.height() << ' '
                        << int(w->isMaximized()) << '\n';
    vesk::widgets::saveFormPosition(w.get(), name);
    w->close();
    return 0;
}
