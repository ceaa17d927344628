/*
 * Holds the process-wide login state, answers grant lookups and right checks against it, and
 * resets it to defaults.
 */
#include "core/LoginState.h"
#include "core/Errors.h"

namespace vesk {

bool isRight(const QString& column) {
    return column == QLatin1String("+");
}

bool AccountGrants::may(char privilege, const char* table, const char* column) const {
    if (everything)
        return true;
    const QString prefix =
        QString(QLatin1Char(privilege)) + QLatin1Char(' ') + QLatin1String(table) + QLatin1Char(' ');
    // A table-wide grant wins first: may('U', "EMD", "TS_MO_SIGN") checks "U EMD *", then "U EMD
    // TS_MO_SIGN".
    return granted.contains(prefix + QLatin1Char('*')) ||
           (column && granted.contains(prefix + QLatin1String(column)));
}

void requireRight(bool granted) {
    if (!granted)
        raise(QStringLiteral("Недостаточно прав для этой команды."));
}

LoginState& login() {
    static LoginState state;
    return state;
}

} // namespace vesk

void ClearLoginState() {
    // Resetting also makes pAccount everything again.
    vesk::login() = {};
}
