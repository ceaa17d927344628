// The program entry.

#include "app/ClientStart.h"
#include "app/InstallForm.h"
#include "app/ProgramInfo.h"
#include "core/Config.h"
#include "core/DM1.h"
#include "core/Errors.h"
#include "core/Helpers.h"
#include "core/IBErrDlg.h"
#include "core/Install.h"
#include "users/Accounts.h"
#include "workspace/Main.h"

#include <QApplication>
#include <iostream>

namespace {

// A start that did not happen ends with this status, so that a script or a launcher can tell it
// from a normal end or a stop signal (0).
constexpr int StartFailed = 1;

// What a failed start says, also on standard error for whoever started the program.
QString failureText(const std::exception& e) {
    if (const auto* db = dynamic_cast<const fb::Error*>(&e))
        return vesk::ibErrorText(*db) + QStringLiteral(" (") + db->message().simplified() +
               QStringLiteral(")");
    return vesk::messageOf(e);
}

// Start-up errors reach the application-wide handler; the user sees exactly one message. False
// when start-up failed with an error.
bool createDataModule(TDM& dm, const QStringList& args) {
    try {
        dm.DataModuleCreate(args);
        return true;
    } catch (const std::exception& e) {
        std::cerr << "vesk: " << failureText(e).toStdString() << std::endl;
        dm.ApplicationEvents1Exception(e);
        return false;
    }
}

// "ACCOUNTS": the local administrator turns the configured database into one of user accounts
// and this workstation over to them.
bool isAccountsCall(const QStringList& args) {
    return !args.isEmpty() && args.first().toUpper() == QLatin1String("ACCOUNTS");
}

int setUpAccounts() {
    TDM dm;
    DM = &dm;
    int rc = 0;
    try {
        if (!vesk::users::SetUpAccounts())
            rc = StartFailed;
    } catch (const std::exception& e) {
        std::cerr << "vesk: " << failureText(e).toStdString() << std::endl;
        dm.ApplicationEvents1Exception(e);
        rc = StartFailed;
    }
    DM = nullptr;
    return rc;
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
    if (isAccountsCall(args))
        return setUpAccounts();
    int rc = 0;
    {
        TDM dm;
        DM = &dm;
        const bool created = createDataModule(dm, args);
        // A dialog that a stop signal closed was not cancelled by the user.
        if (!created)
            rc = StartFailed;
        else if (dm.startCancelled() && !vesk::stopRequested()) {
            std::cerr << "vesk: " << dm.cancelReason().toStdString() << std::endl;
            rc = StartFailed;
        } else if (!dm.terminateRequested() && !vesk::stopRequested()) {
            TfmMain fmMain;
            fmMain.show();
            // A stop during a window that opening showed (a warning) ended that window's loop;
            // the main loop would start afresh.
            if (!vesk::stopRequested())
                rc = QApplication::exec();
            fmMain.close(); // after a stop signal the window still remembers its position
        }
        services.forms().closeSplash();
        DM = nullptr;
    }
    ClearLoginState();
    return rc;
}
