// The program entry.

#include "core/ClientStart.h"
#include "core/Config.h"
#include "core/DM1.h"
#include "core/Install.h"
#include "core/InstallForm.h"
#include "core/fb/Fb.h"
#include "workspace/Main.h"

#include <QApplication>
#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

std::atomic_bool mainWindowRuns{false};

// A stop signal (the session ending, a kill) closes the main window as the user would, so that
// the database is left properly instead of the engine going away beneath an open window. Before
// the main window runs there is nothing to close and a start-up dialog may be waiting for an
// answer: the program ends at once, as any program does on that signal. Runs on the engine's
// thread, not in a signal handler.
void stopOnSignal() {
    if (mainWindowRuns) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
        return;
    }
    // To the process, not to this thread: the engine's threads keep signals blocked.
    std::signal(SIGTERM, SIG_DFL);
    ::kill(::getpid(), SIGTERM);
}

// Start-up errors reach the application-wide handler; the user sees exactly one message.
void createDataModule(TDM& dm, const QStringList& args) {
    try {
        dm.DataModuleCreate(args);
    } catch (const std::exception& e) {
        dm.ApplicationEvents1Exception(e);
    }
}

} // namespace

int main(int argc, char** argv) {
    vesk::prepareHtmlEngine();
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    vesk::ClientServices services(args);

    if (vesk::isSetupCall(args, vesk::programPath())) {
        vesk::setInstallDialog(ShowInstall);
        return fSetup();
    }

    // The client and the sending service may share one embedded database file.
    vesk::useClientEngineRoot();
    fb::onStopSignal(stopOnSignal);
    int rc = 0;
    {
        TDM dm;
        DM = &dm;
        createDataModule(dm, args);
        if (!dm.terminateRequested()) {
            TfmMain fmMain;
            fmMain.show();
            mainWindowRuns = true;
            rc = QApplication::exec();
            mainWindowRuns = false;
        }
        services.forms().closeSplash();
        DM = nullptr;
    }
    ClearLoginState();
    return rc;
}
