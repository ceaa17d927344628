#pragma once

// Helpers of the tests that run the client's outside parties as processes: GOST signatures made
// with the openssl command, register requests in the producing systems' shape, documents in the
// database, and the programs themselves.

#include "core/fb/Fb.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

namespace vesk::test {

// A GOST R 34.10-2012 (256) key with a self-signed certificate, made by the openssl command; or,
// for the refusals, an RSA key.
class GostKey {
public:
    enum class Algorithm { Gost, Rsa };
    explicit GostKey(Algorithm algorithm = Algorithm::Gost);
    bool ok() const { return ok_; }
    const QString& error() const { return error_; }
    // A detached CMS signature (DER) of the bytes, GOST R 34.11-2012 digest, certificate included.
    // With attached, the content travels inside the signature.
    QByteArray sign(const QByteArray& content, bool attached = false) const;

private:
    Algorithm algorithm_;
    QTemporaryDir dir_;
    bool ok_ = false;
    QString error_;
};

// What `openssl cms -verify` (GOST engine, certificate not chained) says of a detached signature.
bool verifiedByOpenssl(const QByteArray& der, const QByteArray& content);

// One signature as a request carries it.
struct SignatureValue {
    QString data;
    QString checksum;
};
SignatureValue signatureValue(const QByteArray& der);

struct PersonalSignature {
    QString snils = QStringLiteral("12345678901");
    QString localId = QStringLiteral("DOC1");
    SignatureValue value;
};

// A registerDocumentRequest envelope of the producing systems' shape, completed as the client
// completes it; every field may be spoiled by a test.
struct RequestParts {
    QString messageId;
    QString clientEntityId = QStringLiteral("7c2a9d40-3b1e-4c55-9a0f-2d6e8b1c4f70");
    QString system = QStringLiteral("emdr-rmis-001");
    QList<PersonalSignature> personal;
    std::optional<SignatureValue> org;
    QString replaceRoot, replaceVersion;
};
QByteArray requestXml(const RequestParts& parts);

// The text of a small document to sign.
QByteArray documentText(const QString& number);

// Inserts an EMD row (organisation-signed unless told otherwise) with one signed SIGNS row.
void insertDocument(fb::Database& db, const QString& id, const QByteArray& xml, const QByteArray& text,
                    bool orgSigned = true, const QString& semdBeta = QStringLiteral("-"));

// Runs a program to its end; returns the exit code (-1 when it did not finish in time).
int runProgram(const QString& program, const QStringList& args, QString* output = nullptr);

// The text of the element at a path of local names (e.g. Body/acknowledgment/status) under the
// document element; nullopt when the path does not exist or the text is not XML.
std::optional<QString> xmlText(const QByteArray& xml, const QStringList& path);
// The number of children with the local name under the element at path.
int xmlCount(const QByteArray& xml, const QStringList& path, const QString& name);

} // namespace vesk::test
