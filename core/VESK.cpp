// The program entry.

#include "core/Config.h"
#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/IBErrDlgForm.h"
#include "core/Install.h"
#include "core/InstallForm.h"
#include "core/QtDialogs.h"
#include "core/QtForms.h"
#include "users/Login.h"
#include "workspace/Main.h"

#include <QApplication>
#include <QStandardPaths>
#include <unistd.h>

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
    // The HTML engine's sandbox refuses to start for root; other users keep it.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The HTML view shares its rendering context with the windows; it must be said before the application
    // exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VESK"));
    vesk::QtDialogs dialogs;
    vesk::setUi(&dialogs);
    vesk::installIBErrDlg();
    vesk::QtForms forms;
    vesk::setForms(&forms);
    const QStringList args = app.arguments().mid(1);
    vesk::setProgramArgs(args);

    if (vesk::isSetupCall(args, vesk::programPath())) {
        vesk::setInstallDialog(ShowInstall);
        return fSetup();
    }

    // The client and the sending service may share one embedded database file.
    fb::useSharedEmbeddedEngine(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                QStringLiteral("/VESK/firebird"));
    int rc = 0;
    {
        TDM dm;
        DM = &dm;
        createDataModule(dm, args);
        if (!dm.terminateRequested()) {
            TfmMain fmMain;
            fmMain.show();
            rc = QApplication::exec();
        }
        forms.closeSplash();
        DM = nullptr;
    }
    ClearLoginState();
    return rc;
}
