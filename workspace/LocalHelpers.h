#pragma once

// SOAP reading for the linked-document answer until the register exchange's own routines land;
// they live in their own namespace so that the shared versions can replace them without clashing.

#include <QByteArray>
#include <QString>

typedef struct _xmlNode xmlNode;

namespace vesk::ws {

// The child element of the parent whose name matches, prefix and letter case ignored unless
// the searched name carries a prefix.
xmlNode* SelectNode(xmlNode* parent, const QString& name);
// The Body of an envelope; a missing Body or a Fault is raised.
xmlNode* CheckFaultAndGetBody(xmlNode* root);
// The bytes a Base64 text encodes (the UTF-8 of a text), for the caller to decode.
QByteArray DecodeBase64_UTF8(const QByteArray& base64);

} // namespace vesk::ws
