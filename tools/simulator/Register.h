#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace simulator {

// One complaint of the register about a request: a code and a Russian message.
struct Failure {
    QString code;
    QString message;
};

// What the register learns from a request besides its faults: the document it replaces.
struct RequestFacts {
    QString replaceRoot;
    QString replaceVersion;
};

// Checks a registerDocumentRequest as the register does on receipt. The returned failures come
// in order of importance; an empty list means the request is accepted.
QList<Failure> checkRequest(const QByteArray& request, const QByteArray& documentText, const QString& emdId);

// The replacement a well-formed request asks for (empty fields when none).
RequestFacts readFacts(const QByteArray& request);

// CRC-32 (zlib) of the bytes as the unsigned decimal text the requests carry.
QString checksumText(const QByteArray& bytes);

} // namespace simulator
