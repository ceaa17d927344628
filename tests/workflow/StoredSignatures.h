#pragma once

// The check of every signature a database keeps: each signature row's over its document's text,
// the request's copies of them with their checksums once the request is completed, and the
// organisation's signature once the document is handed over. OpenSSL's own CMS verification,
// chained to the test authority, checks every one; a sample goes through the openssl command too.

#include "core/fb/Fb.h"

#include <QByteArray>
#include <QString>
#include <openssl/x509_vfy.h>

namespace vesk::test {

class CmsVerifier {
public:
    // The authority's certificate, DER or PEM.
    explicit CmsVerifier(const QString& caFile);
    ~CmsVerifier();
    CmsVerifier(const CmsVerifier&) = delete;
    CmsVerifier& operator=(const CmsVerifier&) = delete;

    // A detached signature of content, made with a certificate of the authority.
    bool verifies(const QByteArray& der, const QByteArray& content);
    int checked = 0, byCommand = 0;

private:
    X509_STORE* store_ = nullptr;
};

// Adds a test failure for every stored signature that does not verify, every copy in a request
// that differs from its row or carries a wrong checksum, every organisation signature time
// without the organisation signature, and every signature time without its signature. The
// verifier keeps the counts.
void expectStoredSignaturesVerify(fb::Database& db, fb::Transaction& tra, CmsVerifier& verifier);

} // namespace vesk::test
