#pragma once

#include <QString>
#include <QStringList>

namespace vesk {

// The program's file version ("1.0.0.91"), set in CMake; tests may replace it.
QString programVersion();
void setProgramVersion(const QString& version);

// The identifiers of an installation (cmake/Identifiers.cmake) that this build carries as
// placeholders: a test or demo build. Empty in a build for an organisation; tests may replace it.
QStringList placeholderIdentifiers();
void setPlaceholderIdentifiers(const QStringList& names);
// What the main window's title and --version say of such a build; empty otherwise.
QString testBuildNote();

} // namespace vesk
