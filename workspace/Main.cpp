#include "workspace/Main.h"
#include "core/DM1.h"
#include "core/Forms.h"

#include <QApplication>
#include <QTimer>

TfmMain::TfmMain(QWidget* parent) : QMainWindow(parent) {
    resize(1024, 700);
}

void TfmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TfmMain::FormShow() {
    if (CreateError) {
        vesk::forms().closeSplash();
        QTimer::singleShot(0, qApp, &QApplication::quit);
        return;
    }
    setWindowTitle(QStringLiteral("[") + pUser + QStringLiteral("] ФЕДЕРАЛЬНЫЙ ВЕСК"));
    vesk::forms().closeSplash();
}
