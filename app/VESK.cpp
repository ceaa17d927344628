// The program entry.

#include "app/ClientStart.h"
#include "app/InstallForm.h"
#include "app/ProgramInfo.h"
#include "core/Config.h"
#include "core/DM1.h"
#include "core/Helpers.h"
#include "core/Install.h"
#include "workspace/Main.h"

#include <QApplication>

namespace {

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
    if (const auto answered = vesk::answerInfoSwitch(argc, argv))
        return *answered;
    vesk::takeStopSignals();
    vesk::prepareHtmlEngine();
    QApplication app(argc, argv);
    const vesk::QuitOnStopSignal quitOnStop;
    const QStringList args = app.arguments().mid(1);
    vesk::hideLoginPasswords(argc, argv);
    vesk::ClientServices services(args);

    if (vesk::isSetupCall(args, vesk::programPath())) {
        vesk::setInstallDialog(ShowInstall);
        return fSetup();
    }

    // The client and the sending service may share one embedded database file.
    vesk::useClientEngineRoot();
    int rc = 0;
    {
        TDM dm;
        DM = &dm;
        createDataModule(dm, args);
        if (!dm.terminateRequested() && !vesk::stopRequested()) {
            TfmMain fmMain;
            fmMain.show();
            rc = QApplication::exec();
            fmMain.close(); // after a stop signal the window still remembers its position
        }
        services.forms().closeSplash();
        DM = nullptr;
    }
    ClearLoginState();
    return rc;
}
