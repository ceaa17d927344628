#include "app/ClientStart.h"

#include "core/Dialogs.h"
#include "app/IBErrDlgForm.h"
#include "core/fb/Fb.h"
#include "users/Login.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <unistd.h>

namespace vesk {

void prepareHtmlEngine() {
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

ClientServices::ClientServices(const QStringList& args) {
    QCoreApplication::setApplicationName(QStringLiteral("VESK"));
    setUi(&dialogs_);
    installIBErrDlg();
    setForms(&forms_);
    setProgramArgs(args);
}

void useClientEngineRoot() {
    fb::useSharedEmbeddedEngine(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                QStringLiteral("/VESK/firebird"));
}

} // namespace vesk
