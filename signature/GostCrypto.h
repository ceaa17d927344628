#pragma once

// OpenSSL with the GOST engine, shared by the store signer, the software token and the test
// certificate tool. Plain C++ on purpose: the software token is loaded into programs without Qt.

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>

namespace gost {

template <auto Free> struct Deleter {
    template <typename T> void operator()(T* p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo_free>>;
using PKeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;

// Loads the GOST engine once per process (from OpenSSL's engine folder, else from the Debian
// path) and makes it the default for its algorithms. No configuration file is needed.
// Returns false when the engine cannot be loaded; the reason stays in OpenSSL's error queue.
bool loadEngine();

// GOST R 34.11-2012 with a 256-bit digest, or null without the engine.
const EVP_MD* digest256();

// A certificate in DER or PEM; null when the bytes are neither.
X509Ptr readCertificate(std::string_view bytes);
// A PEM private key (PKCS #8); null when it does not decode. Never asks for a passphrase.
PKeyPtr readPrivateKey(std::string_view pem);
// The contents of a file; false when it cannot be read.
bool readFile(const std::string& path, std::string& bytes);

// A detached CMS SignedData in DER carrying the signer certificate, digest GOST R 34.11-2012
// (256). Without attributes the signature covers the content digest directly. Empty on
// failure, the reason in OpenSSL's error queue.
std::string signDetached(X509* cert, EVP_PKEY* key, std::string_view data, bool signedAttributes);

// Drains OpenSSL's error queue into one line of text, oldest first, each entry with the text
// that OpenSSL attached to it.
std::string drainErrors();

} // namespace gost
