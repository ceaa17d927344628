#pragma once

#include <QString>

namespace vesk {

// The program's file version ("1.0.0.1"), set in CMake; tests may replace it.
QString programVersion();
void setProgramVersion(const QString& version);

} // namespace vesk
