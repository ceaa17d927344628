#pragma once

// What the schema check tells a user is said in Russian: libxml2 reports a document's mismatch
// in English ("Element '{urn:hl7-org:v3}effectiveTime', attribute 'value': [facet 'pattern'] The
// value ... is not accepted by the pattern ..."). The original stays in the error log.

#include <QString>

namespace vesk::ws {

// One message of libxml2's validation, in Russian: the attribute it names (the element is named
// by the caller, with its line), then what is wrong with the value or the content and what the
// schema expects there. A message of a form not known here is not shown in English: it says
// that the document does not match and where the original is.
QString RussianSchemaMessage(const QString& message);

} // namespace vesk::ws
