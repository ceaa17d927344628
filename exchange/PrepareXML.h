#pragma once

// Completion of a stored register request before it is signed and sent.

#include "core/fb/Fb.h"

#include <QString>
#include <libxml/tree.h>

// Completes the parsed request of the document on which `emd` stands (fields ID,
// DOCUMENTNUMBER, ORGANIZATION, KIND): addressing headers removed, identifiers set, personal
// signatures and the link to an earlier registration written. Returns an empty text on success,
// otherwise the reason; the request is then partly changed and must not be stored. A Fault or a
// missing Body in the request, an unreadable version number and database errors are raised.
// Reads the database through the data module `DM`.
QString PrepareXML(fb::Query& emd, xmlDocPtr request);

namespace vesk {
// Writes the Base64 of the signature bytes and their checksum into the data and checksum
// children of a signature element, creating them when missing.
void writeSignature(xmlNodePtr signature, const QByteArray& bytes);
} // namespace vesk
