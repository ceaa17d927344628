/*
 * Computes which optional main-window entries a login state and the KembraVer value allow.
 * MainOfferFor takes both as arguments, while CurrentMainOffer reads the present login and the
 * configured setting and passes them on.
 */
#include "workspace/MainOffer.h"

#include "core/Settings.h"
#include "reports/SummaryReports.h"
#include "workspace/Folders.h"

namespace vesk::ws {

MainOffer MainOfferFor(const LoginState& login, const QString& kembraVer) {
    MainOffer offer;
    offer.clearErrorSignAlg = login.pLocalAdmin && AccountMayHandBack(login.pAccount);
    offer.repKindLPU = kembraVer == QLatin1String("+");
    offer.repPELD = PeldReportAllowed(login);
    offer.clearErrors = AccountMayClearErrors(login.pAccount);
    offer.users = login.pLocalAdmin;
    return offer;
}

MainOffer CurrentMainOffer() {
    return MainOfferFor(login(), setting(Setting::KembraVer));
}

} // namespace vesk::ws
