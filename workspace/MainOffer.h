#pragma once

// What the main window offers beyond the entries every user has: the entries that a right, the
// user's name or a setting decides. The window decides them after every login, the change of
// user included, and each of these commands asks again before it does anything, so an entry
// left over from the previous user, a shortcut or a direct call cannot run it.

#include "core/LoginState.h"

#include <QString>

namespace vesk::ws {

struct MainOffer {
    // "Очистить ошибки для переподписания сотрудником": a local administrator whose account may
    // hand documents back
    bool clearErrorSignAlg = false;
    bool repKindLPU = false; // "Отчет по ЛПУ и видам документов": the setting KembraVer is "+"
    bool repPELD = false; // "Отчет для ПЕЛД по зарегистрированным ЭМД": PeldReportAllowed
    bool clearErrors = true; // "Очистить ошибки": the session's account may change the sending state
    bool users = false; // "Пользователи": local administrator, the only one it does not refuse
    bool operator==(const MainOffer&) const = default;
};

// For a login state and the configuration's value of KembraVer.
MainOffer MainOfferFor(const LoginState& login, const QString& kembraVer);
// For the logged-in user and the configuration as they are now.
MainOffer CurrentMainOffer();

} // namespace vesk::ws
