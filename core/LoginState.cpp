#include "core/LoginState.h"

namespace vesk {

bool isRight(const QString& column) {
    return column == QLatin1String("+");
}

LoginState& login() {
    static LoginState state;
    return state;
}

} // namespace vesk

void ClearLoginState() {
    vesk::login() = {};
}
