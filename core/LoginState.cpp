#include "core/LoginState.h"
#include "core/Errors.h"

namespace vesk {

bool isRight(const QString& column) {
    return column == QLatin1String("+");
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
    vesk::login() = {};
}
