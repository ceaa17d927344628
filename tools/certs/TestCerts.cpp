/*
 * Generates GOST R 34.10-2012 256-bit keys and X.509 v3 certificates for tests. A certificate is
 * either a self-signed CA or issued and signed by such a CA, and makeCa and issue both go through
 * one build routine. Issued serialises its certificate as DER or PEM and its key as PEM. The write
 * functions put these into a store folder or into a token folder described by token.conf, with key
 * files created as owner-only. Every library failure is thrown as runtime_error, with the drained
 * library error text appended.
 */
#include "tools/certs/TestCerts.h"

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testcerts {

namespace {

// The error text is what was asked for, followed by the library's pending errors as drainErrors
// returns them.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + gost::drainErrors());
}

// The engine must load first, or the GOST key type is unavailable. Keys use parameter set "A".
gost::PKeyPtr newKey() {
    if (!gost::loadEngine())
        fail("GOST engine");
    gost::PKeyCtxPtr ctx(EVP_PKEY_CTX_new_id(NID_id_GostR3410_2012_256, nullptr));
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_ctrl_str(ctx.get(), "paramset", "A") <= 0 || EVP_PKEY_keygen(ctx.get(), &key) <= 0)
        fail("GOST key generation");
    return gost::PKeyPtr(key);
}

// An empty value adds no entry, so optional subject fields are left out rather than set to empty
// strings.
void addEntry(X509_NAME* name, int nid, const std::string& value) {
    if (value.empty())
        return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
    if (!X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8, bytes, int(value.size()), -1, 0))
        fail("name entry " + value);
}

// Without a given serial, 16 random bytes are used. The first byte is forced into 0x10..0x7f, so
// the number is positive and has 32 hex digits with no leading zero: 0xC3 becomes 0x43 | 0x10 =
// 0x53.
void setSerial(X509* cert, const std::string& hex) {
    std::string digits = hex;
    if (digits.empty()) {
        unsigned char raw[16];
        RAND_bytes(raw, sizeof raw);
        raw[0] = (raw[0] & 0x7f) | 0x10;
        static const char* xdigits = "0123456789abcdef";
        for (unsigned char b : raw)
            digits += std::string{xdigits[b >> 4], xdigits[b & 15]};
    }
    BIGNUM* bn = nullptr;
    if (!BN_hex2bn(&bn, digits.c_str()))
        fail("serial " + hex);
    // The serial is written into the certificate's existing serialNumber field.
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
}

// The context names issuer and subject, so the "hash" subject key identifier can be computed from
// the subject's public key. That is why build sets the key before adding extensions.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext || !X509_add_ext(cert, ext, -1))
        fail("extension");
    X509_EXTENSION_free(ext);
}

Issued build(const Subject& subject, const Options& options, const Issued* ca) {
    Issued out;
    out.key = newKey();
    out.cert.reset(X509_new());
    X509* cert = out.cert.get();
    // The value is zero-based, so 2 means X.509 v3.
    X509_set_version(cert, 2);
    setSerial(cert, options.serialHex);
    X509_NAME* name = X509_get_subject_name(cert);
    addEntry(name, NID_countryName, "RU");
    addEntry(name, NID_organizationName, subject.organization);
    addEntry(name, NID_OGRN, subject.ogrn);
    addEntry(name, NID_SNILS, subject.snils);
    addEntry(name, NID_surname, subject.surname);
    addEntry(name, NID_givenName, subject.givenName);
    addEntry(name, NID_commonName, subject.commonName);
    // Without a CA the certificate names itself as issuer and is signed with its own key.
    X509* issuerCert = ca ? ca->cert.get() : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));
    const std::time_t now = std::time(nullptr);
    // A zero option means the default: valid from one day ago until 365 days ahead.
    ASN1_TIME_set(X509_getm_notBefore(cert), options.notBefore ? options.notBefore : now - 86400);
    ASN1_TIME_set(X509_getm_notAfter(cert), options.notAfter ? options.notAfter : now + 365L * 86400);
    X509_set_pubkey(cert, out.key.get());
    // Issued certificates are non-CA signing certificates, while a self-signed one may sign
    // certificates and CRLs.
    if (ca) {
        addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, issuerCert, NID_key_usage, "critical,digitalSignature,nonRepudiation");
    } else {
        addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    EVP_PKEY* signer = ca ? ca->key.get() : out.key.get();
    if (!X509_sign(cert, signer, gost::digest256()))
        fail("certificate signature");
    return out;
}

// Copies the memory BIO's contents by their length, since the data is not null-terminated.
std::string bioText(const gost::BioPtr& bio) {
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, size_t(len));
}

} // namespace

// Given a null pointer, i2d_X509 allocates the buffer itself, which is copied and then freed.
std::string Issued::der() const {
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert.get(), &der);
    std::string out(reinterpret_cast<char*>(der), size_t(len));
    OPENSSL_free(der);
    return out;
}

std::string Issued::pem() const {
    gost::BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert.get());
    return bioText(bio);
}

std::string Issued::keyPem() const {
    gost::BioPtr bio(BIO_new(BIO_s_mem()));
    if (!PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
        fail("private key");
    return bioText(bio);
}

// Lists the serial's content bytes as lowercase hex joined by colons: the bytes 0x53 0x0a give
// "53:0a".
std::string Issued::tokenSerial() const {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert.get());
    std::string text;
    static const char* xdigits = "0123456789abcdef";
    for (int i = 0; i < ASN1_STRING_length(serial); ++i) {
        const unsigned char b = ASN1_STRING_get0_data(serial)[i];
        if (i)
            text += ':';
        text += std::string{xdigits[b >> 4], xdigits[b & 15]};
    }
    return text;
}

Issued makeCa(const std::string& commonName) {
    Subject subject;
    subject.commonName = commonName;
    subject.organization = "Тестовый удостоверяющий центр";
    Options options;
    // The CA is valid from ten years back to twenty years ahead, so it covers any certificate
    // issued with default dates.
    options.notBefore = std::time(nullptr) - 10L * 365 * 86400;
    options.notAfter = std::time(nullptr) + 20L * 365 * 86400;
    return build(subject, options, nullptr);
}

Issued issue(const Issued& ca, const Options& options) {
    return build(options.subject, options, &ca);
}

// Any existing file is truncated, and the stream state after the write decides success.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// fchmod applies 0600 even to an existing file. The loop retries short writes until done, and a
// write returning zero or less, or a failing close, leads to the error.
void writeKeyFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0; // an existing file keeps its mode otherwise
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        ok = n > 0;
        done += ok ? size_t(n) : 0;
    }
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    if (!ok)
        throw std::runtime_error("cannot write " + path);
}

// The certificate is PEM or DER depending on the flag, while the key file is always PEM.
void writeToStore(const std::string& dir, const std::string& name, const Issued& issued, bool withKey,
                  bool pem) {
    std::filesystem::create_directories(dir);
    writeFile(dir + "/" + name + ".cer", pem ? issued.pem() : issued.der());
    if (withKey)
        writeKeyFile(dir + "/" + name + ".key", issued.keyPem());
}

// token.conf starts retries_left equal to max_retries, and gost2012 is written as 1 or 0. The
// token's folder path is returned for addToToken.
std::string createToken(const std::string& tokensDir, const std::string& folder, const TokenSetup& setup) {
    std::string dir = tokensDir + "/" + folder;
    std::filesystem::create_directories(dir);
    writeFile(dir + "/token.conf", "label=" + setup.label + "\npin=" + setup.pin +
                                       "\nmax_retries=" + std::to_string(setup.retries) + "\nretries_left=" +
                                       std::to_string(setup.retries) + "\nserial=" + setup.serial +
                                       "\ngost2012=" + (setup.gost2012 ? "1" : "0") + "\n");
    return dir;
}

// Certificates on a token are always DER, unlike writeToStore, which can write PEM.
void addToToken(const std::string& tokenFolder, const std::string& name, const Issued& issued, bool withKey) {
    writeFile(tokenFolder + "/" + name + ".cer", issued.der());
    if (withKey)
        writeKeyFile(tokenFolder + "/" + name + ".key", issued.keyPem());
}

} // namespace testcerts
