#pragma once

#include <QString>

class QWidget;

namespace vesk {

// Window positions are remembered per user under the program's key.
void restoreFormPosition(QWidget* form, const QString& name);
void saveFormPosition(const QWidget* form, const QString& name);

} // namespace vesk
