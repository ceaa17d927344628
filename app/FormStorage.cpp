#include "app/FormStorage.h"
#include "core/Config.h"

#include <QByteArray>
#include <QWidget>

namespace vesk {

void restoreFormPosition(QWidget* form, const QString& name) {
    const QString stored = ReadReg(name, QStringLiteral("Geometry"), {});
    if (!stored.isEmpty())
        form->restoreGeometry(QByteArray::fromBase64(stored.toLatin1()));
}

void saveFormPosition(const QWidget* form, const QString& name) {
    try {
        WriteReg(name, QStringLiteral("Geometry"), QString::fromLatin1(form->saveGeometry().toBase64()));
    } catch (...) {
        // A position that cannot be remembered is no reason to disturb the user.
    }
}

} // namespace vesk
