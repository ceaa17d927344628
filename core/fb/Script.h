#pragma once

// Scripts of statements as the schema and the tools write them.

#include <QString>
#include <QStringList>

namespace fb {

// The statements of a script, separated by ";" (SET TERM changes the terminator), without the
// comments between them and without the SET TERM lines themselves.
QStringList splitScript(const QString& script);

} // namespace fb
