// OpenSSL 3 keeps engines as a deprecated interface; the GOST algorithms still come as one.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "tools/simulator/Gost.h"

#include <QStringList>
#include <memory>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>
#include <stdexcept>

namespace simulator {

namespace {

// Adapts an OpenSSL free function as a unique_ptr deleter, so each wrapped object is released by
// its matching OpenSSL call on every return path, early ones included.
template <auto Free> struct Deleter {
    template <typename T> void operator()(T* p) const { Free(p); }
};
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE_free>>;

// A memory BIO made this way reads the array's bytes in place, so the QByteArray must outlive the
// returned Bio.
Bio memoryBio(const QByteArray& bytes) {
    return Bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

bool isGostDigest(int nid) {
    return nid == NID_id_GostR3411_2012_256 || nid == NID_id_GostR3411_2012_512;
}

bool isGostKey(int nid) {
    return nid == NID_id_GostR3410_2012_256 || nid == NID_id_GostR3410_2012_512;
}

// Every signer must use a GOST R 34.11-2012 digest and a GOST R 34.10-2012 key.
bool signersAreGost(CMS_ContentInfo* cms) {
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
    // A SignedData without any SignerInfo counts as not GOST, so an empty signer list can never
    // pass as valid.
    if (sk_CMS_SignerInfo_num(signers) < 1)
        return false;
    for (int i = 0; i < sk_CMS_SignerInfo_num(signers); ++i) {
        CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, i);
        X509_ALGOR *digest = nullptr, *signature = nullptr;
        X509* cert = nullptr;
        // Only the signer certificate and digest algorithm are asked for; when no certificate is
        // attached to the signer info, the key check below is skipped and the digest alone
        // decides.
        CMS_SignerInfo_get0_algs(si, nullptr, &cert, &digest, &signature);
        const ASN1_OBJECT* digestOid = nullptr;
        X509_ALGOR_get0(&digestOid, nullptr, nullptr, digest);
        if (!isGostDigest(OBJ_obj2nid(digestOid)))
            return false;
        if (cert) {
            ASN1_OBJECT* keyOid = nullptr;
            // The first out-parameter receives the public key's algorithm OID, which is what
            // distinguishes a GOST R 34.10-2012 key.
            X509_PUBKEY_get0_param(&keyOid, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(cert));
            if (!isGostKey(OBJ_obj2nid(keyOid)))
                return false;
        }
    }
    return true;
}

} // namespace

// Drains the thread's error queue oldest first, each entry cut to the 256-byte buffer; an empty
// queue gives an empty string.
QString opensslErrors() {
    QStringList lines;
    while (const unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        lines << QString::fromLatin1(buf);
    }
    return lines.join(QStringLiteral("; "));
}

void loadGostEngine() {
    static bool loaded = false;
    // The flag is set only after success, so a failed load throws and the next call tries again.
    if (loaded)
        return;
    ENGINE_load_builtin_engines();
    ENGINE* e = ENGINE_by_id("gost");
    if (!e || !ENGINE_init(e))
        throw std::runtime_error("GOST engine not available: " + opensslErrors().toStdString());
    // Makes the engine the default for every method type it provides, so later EVP lookups of GOST
    // algorithms resolve to it.
    ENGINE_set_default(e, ENGINE_METHOD_ALL);
    ENGINE_register_all_complete();
    // Releases the functional and structural references taken above; the default registrations
    // keep their own.
    ENGINE_finish(e);
    ENGINE_free(e);
    loaded = true;
}

// The checks run in the order of the SignatureCheck values, and the first one that fails decides
// the result.
SignatureCheck checkDetachedSignature(const QByteArray& der, const QByteArray& content) {
    Bio in = memoryBio(der);
    Cms cms(d2i_CMS_bio(in.get(), nullptr));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        // Discards the parse errors so they do not surface in a later opensslErrors call.
        ERR_clear_error();
        return SignatureCheck::NotCms;
    }
    if (!CMS_is_detached(cms.get()))
        return SignatureCheck::NotDetached;
    if (!signersAreGost(cms.get()))
        return SignatureCheck::NotGost;
    Bio data = memoryBio(content);
    // The store stays empty: with CMS_NO_SIGNER_CERT_VERIFY the signer certificate is not chained,
    // and the signers must be found among the certificates inside the SignedData, since no extra
    // ones are passed. CMS_BINARY hashes the content bytes exactly as given, without text
    // canonicalisation.
    Store store(X509_STORE_new());
    const int ok = CMS_verify(cms.get(), nullptr, store.get(), data.get(), nullptr,
                              CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY);
    // Any result other than 1, including a signer certificate that cannot be found, is reported as
    // Mismatch.
    ERR_clear_error();
    return ok == 1 ? SignatureCheck::Valid : SignatureCheck::Mismatch;
}

} // namespace simulator
