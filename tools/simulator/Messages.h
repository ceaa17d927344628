#pragma once

#include "tools/simulator/Register.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace simulator {

// The register's service namespace, as the producing systems write it into their requests.
inline constexpr char ServiceNamespace[] = "http://egisz.rosminzdrav.ru/iehr/emdr/service/";

// The synchronous answer to a posting: Body/acknowledgment with status, and errors/item/code and
// message for every failure, in order.
QByteArray acknowledgment(const QString& relatesTo, const QList<Failure>& failures);

// The failures an acknowledgment carries (empty when it reports none).
QList<Failure> acknowledgedFailures(const QByteArray& ack);

// The register's result message: registration with its number and date, or refusal.
QByteArray registrationResult(const QString& relatesTo, const QString& emdrId, const QDateTime& registered);
QByteArray refusalResult(const QString& relatesTo, const QList<Failure>& failures);

// The register's delivery of a linked document's file (sendDocumentFileRequest).
QByteArray documentFile(const QString& emdrId, const QByteArray& documentText);

// A small CDA document answering the registered document emdrId.
QByteArray answerDocument(const QString& emdrId, const QString& documentNumber, const QDateTime& when);

// The VIMIS answer (JSON) for a status code.
QByteArray vimisAnswer(const QString& emdId, const QString& status, const QDateTime& when);

} // namespace simulator
