#pragma once

// Completion of a stored register request before it is signed and sent.

#include "exchange/Document.h"

#include <QList>
#include <QString>
#include <libxml/tree.h>
#include <optional>

// Completes the parsed request of the document `d` (by its id, number, organisation and kind):
// addressing headers removed, identifiers set, personal signatures and the link to an earlier
// registration written. Returns an empty text on success, otherwise the reason; the request is
// then partly changed and must not be stored. A Fault or a missing Body in the request, an
// unreadable version number and database errors are raised. Reads the database through the data
// module `DM` and completes the request with PrepareRequest.
QString PrepareXML(const vesk::Document& d, xmlDocPtr request);

namespace vesk {

// Texts compare as the database compares them: trailing blanks do not count.
bool SameStoredText(const QString& stored, const QString& wanted);

// The signatures of the document `emdId` as the data module's transaction sees them, read in one
// statement with the question whether anybody has still to sign: nothing when somebody has.
std::optional<QList<SignerRow>> CompletedSignatures(const QString& emdId);

// What completing a request takes from the database and the settings, as plain values.
struct RequestValues {
    QString emdId;          // EMD.ID
    QString previousNumber; // the highest register number of an earlier registration, or empty
    QString systemId;
    QString clientEntityId;
    QList<SignerRow> signs; // the document's signatures
};

// PrepareXML on plain values: the same completion, messages and raised errors.
QString PrepareRequest(xmlDocPtr request, const RequestValues& values);
// The values of the document `emdId` with its earlier registration and signatures already read;
// the identifiers come from the build and the settings.
RequestValues RequestValuesOf(const QString& emdId, const QString& previousNumber,
                              const QList<SignerRow>& signs);
// Writes the Base64 of the signature bytes and their checksum into the data and checksum
// children of a signature element, creating them when missing.
void writeSignature(xmlNodePtr signature, const QByteArray& bytes);
} // namespace vesk

// PrepareXML with the document's signatures already read (see CompletedSignatures).
QString PrepareXML(const vesk::Document& d, xmlDocPtr request, const QList<vesk::SignerRow>& signs);
