/*
 * Builds the data module and routes the process-wide error handler: an error that escapes a
 * command goes to the live module, which ignores aborts, shows check errors as input warnings and
 * the rest as database errors, or to a plain warning when no module exists.
 */
#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/Guard.h"
#include "core/Helpers.h"
#include "core/IBErrDlg.h"

TDM::TDM(QObject* parent) : QObject(parent) {
    qS_KIND.setSql(QStringLiteral("SELECT *\nfrom S_KIND\norder by NAME"));
}

TDM::~TDM() {
    if (DM == this)
        DM = nullptr;
}

void TDM::ApplicationEvents1Exception(const std::exception& e) {
    if (dynamic_cast<const vesk::Abort*>(&e))
        return;
    const QString check = GetCheckError(e);
    if (!check.isEmpty())
        vesk::ui().message(check, QStringLiteral("Ошибка ввода"), vesk::Icon::Warning, vesk::Buttons::Ok);
    else
        ShowIBException(e, &Database);
}

namespace vesk {

void handleException(const std::exception& e) {
    if (DM)
        DM->ApplicationEvents1Exception(e);
    else
        ui().warn(messageOf(e));
}

} // namespace vesk
