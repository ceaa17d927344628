// The engine interface is deprecated in OpenSSL 3, but the Debian GOST implementation is an engine.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "signature/GostCrypto.h"

#include <openssl/engine.h>
#include <openssl/pem.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>

namespace gost {

namespace {

const char* const debianEnginePath = "/usr/lib/x86_64-linux-gnu/engines-3/gost.so";

ENGINE* openEngine() {
    if (ENGINE* e = ENGINE_by_id("gost"))
        return e;
    ERR_clear_error();
    ENGINE* e = ENGINE_by_id("dynamic");
    if (!e)
        return nullptr;
    if (!ENGINE_ctrl_cmd_string(e, "SO_PATH", debianEnginePath, 0) ||
        !ENGINE_ctrl_cmd_string(e, "ID", "gost", 0) || !ENGINE_ctrl_cmd_string(e, "LOAD", nullptr, 0)) {
        ENGINE_free(e);
        return nullptr;
    }
    return e;
}

ENGINE* loaded = nullptr;

void load() {
    ENGINE* e = openEngine();
    if (!e)
        return;
    if (!ENGINE_init(e)) {
        ENGINE_free(e);
        return;
    }
    ENGINE_set_default(e, ENGINE_METHOD_ALL);
    loaded = e; // kept for the life of the process
}

int noPassphrase(char*, int, int, void*) {
    return -1;
}

} // namespace

bool loadEngine() {
    static std::once_flag once;
    std::call_once(once, load);
    return loaded != nullptr;
}

const EVP_MD* digest256() {
    if (!loadEngine())
        return nullptr;
    return ENGINE_get_digest(loaded, NID_id_GostR3411_2012_256);
}

namespace {

X509Ptr decodeCertificate(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    X509Ptr cert(d2i_X509(nullptr, &p, long(bytes.size())));
    if (cert)
        return cert;
    BioPtr bio(BIO_new_mem_buf(bytes.data(), int(bytes.size())));
    cert.reset(PEM_read_bio_X509(bio.get(), nullptr, noPassphrase, nullptr));
    return cert;
}

// A signature reads the same few certificates again and again (the user's, the store's files, the
// signer's), and decoding a GOST certificate costs about a tenth of the signature itself. The same
// bytes give the same certificate, which nobody changes after reading, so the last ones decoded
// are shared, counted by OpenSSL.
struct DecodedCertificate {
    std::string bytes;
    X509Ptr cert;
};

constexpr std::size_t decodedKept = 8;

X509Ptr shared(X509* cert) {
    X509_up_ref(cert);
    return X509Ptr(cert);
}

} // namespace

X509Ptr readCertificate(std::string_view bytes) {
    loadEngine();
    thread_local std::deque<DecodedCertificate> decoded;
    for (const DecodedCertificate& d : decoded)
        if (d.bytes == bytes)
            return shared(d.cert.get());
    X509Ptr cert = decodeCertificate(bytes);
    if (!cert)
        return cert;
    if (decoded.size() == decodedKept)
        decoded.pop_back();
    decoded.push_front({std::string(bytes), shared(cert.get())});
    return cert;
}

PKeyPtr readPrivateKey(std::string_view pem) {
    loadEngine();
    BioPtr bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
    return PKeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr));
}

bool readFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string signDetached(X509* cert, EVP_PKEY* key, std::string_view data, bool signedAttributes) {
    const EVP_MD* md = digest256();
    if (!md)
        return {};
    const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL | (signedAttributes ? 0 : CMS_NOATTR);
    CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
    if (!cms || !CMS_add1_signer(cms.get(), cert, key, md, flags))
        return {};
    BioPtr in(BIO_new_mem_buf(data.data(), int(data.size())));
    if (!CMS_final(cms.get(), in.get(), nullptr, flags))
        return {};
    unsigned char* der = nullptr;
    const int len = i2d_CMS_ContentInfo(cms.get(), &der);
    if (len <= 0)
        return {};
    std::string out(reinterpret_cast<char*>(der), size_t(len));
    OPENSSL_free(der);
    return out;
}

std::string drainErrors() {
    std::string text;
    const char* data = nullptr;
    int flags = 0;
    while (unsigned long code = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        if (!text.empty())
            text += "; ";
        text += buf;
        if ((flags & ERR_TXT_STRING) && data && *data) // e.g. the file or the input type that failed
            text += std::string(" (") + data + ")";
    }
    return text;
}

} // namespace gost
