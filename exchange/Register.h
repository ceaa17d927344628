#pragma once

// Values the register and the regional service node assigned to this system. They are set at
// build time (CMake cache variables of the same names in cmake/Identifiers.cmake).

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vesk::reg {

// The register's service namespace: every element the program creates in a request.
QString serviceNamespace();
// Text of clientEntityId in every request.
QString clientEntityId();
// Text of system: the primary identifier, or the secondary one when the regional node is the
// second node.
QString primarySystemId();
QString secondarySystemId();
// Host address by which the second node is recognised inside its URL.
QString secondNodeHost();

// The sending systems whose documents are handed back to their signers after the register
// refused an employee's key algorithm: the region's three own systems and the pharmacy system.
QStringList resigningSenderSystems();

// The clear-errors request to the regional service node, byte for byte as the node expects it.
QByteArray GetClearErrorsSQLRequest();

} // namespace vesk::reg
