#include "app/ClientStart.h"

#include "app/IBErrDlgForm.h"
#include "core/Dialogs.h"
#include "core/RussianLocale.h"
#include "core/fb/Fb.h"
#include "users/Login.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <atomic>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace vesk {

void prepareHtmlEngine() {
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

ClientServices::ClientServices(const QStringList& args) {
    QCoreApplication::setApplicationName(QStringLiteral("VESK"));
    useRussianLocale();
    setUi(&dialogs_);
    installIBErrDlg();
    setForms(&forms_);
    setProgramArgs(args);
}

namespace {

std::atomic_bool stopSignalled{false};
std::mutex quitMutex;
bool quitOnStop = false;

void quitEventLoops() {
    const std::lock_guard lock(quitMutex);
    if (quitOnStop)
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
}

} // namespace

void takeStopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::thread([stops] {
        for (;;) {
            int received = 0;
            if (sigwait(&stops, &received) != 0)
                continue;
            stopSignalled = true;
            quitEventLoops();
        }
    }).detach();
}

bool stopRequested() {
    return stopSignalled;
}

QuitOnStopSignal::QuitOnStopSignal() {
    {
        const std::lock_guard lock(quitMutex);
        quitOnStop = true;
    }
    if (stopSignalled)
        quitEventLoops();
}

QuitOnStopSignal::~QuitOnStopSignal() {
    const std::lock_guard lock(quitMutex);
    quitOnStop = false;
}

} // namespace vesk
