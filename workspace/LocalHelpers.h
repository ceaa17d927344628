#pragma once

// Stand-ins for shared helpers that other branches are building (file names in the temporary
// folder, title-click sorting, SOAP reading). They live in their own namespace so that the
// shared versions can replace them without clashing.

#include <QByteArray>
#include <QString>

typedef struct _xmlNode xmlNode;

namespace fb {
class Query;
}

namespace vesk::ws {

// The program's private temporary folder, created with mode 0700 when missing.
QString VESKTempDir();
// The text without the characters a file name may not carry: " * / : < > ? \ |
QString MakeValidFileName(const QString& name);
// A path in the temporary folder that does not exist yet; the file is not created.
QString GetVESKTempFileName(const QString& name, const QString& ext);

// Title-click sorting: "order by N" for a new column, " descending" appended for the same one;
// the query is reopened and returns to the same row (by ID when it has one).
void SortQueryByField(fb::Query& q, const QString& field);

// The child element of the parent whose name matches, prefix and letter case ignored unless
// the searched name carries a prefix.
xmlNode* SelectNode(xmlNode* parent, const QString& name);
// The Body of an envelope; a missing Body or a Fault is raised.
xmlNode* CheckFaultAndGetBody(xmlNode* root);
// The bytes a Base64 text encodes (the UTF-8 of a text), for the caller to decode.
QByteArray DecodeBase64_UTF8(const QByteArray& base64);

} // namespace vesk::ws
