#include "app/ClientStart.h"

#include "app/IBErrDlgForm.h"
#include "core/Dialogs.h"
#include "core/RussianLocale.h"
#include "core/fb/Fb.h"
#include "users/Login.h"

#include <QApplication>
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

// On the thread of the windows. Every event loop ends, the nested ones of modal windows and
// start-up dialogs too (quit() would end only the main loop, and only once it runs), and a loop
// started afterwards returns at once, so no dialog waits for an answer any more; the dialogs
// answer as if cancelled. Closing the windows stops what runs in them (automatic sending) and
// lets the main window remember its position.
void endEventLoops() {
    QCoreApplication::exit(0);
    QApplication::closeAllWindows();
}

void quitEventLoops() {
    const std::lock_guard lock(quitMutex);
    if (quitOnStop)
        QMetaObject::invokeMethod(QCoreApplication::instance(), &endEventLoops, Qt::QueuedConnection);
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
