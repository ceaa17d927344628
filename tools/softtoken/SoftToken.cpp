// libvesk-softtoken.so: a PKCS #11 module that keeps its tokens in folders, for tests and the
// demonstration. Each folder under $VESK_SOFTTOKEN_DIR is one slot with a token inserted:
//   token.conf      label=, pin=, max_retries=, retries_left=, serial=, gost2012=1|0
//   <name>.cer      a certificate (DER or PEM)
//   <name>.key      its GOST private key (PEM, PKCS #8), when the token holds it
// The module implements what the client calls, the vendor extensions included, and enough of
// the rest for pkcs11-tool to list slots and objects. Four variables serve the tests:
//   VESK_SOFTTOKEN_FAIL=C_Name=0xRV[,...]  the named call returns that value
//   VESK_SOFTTOKEN_TRACE=file              every call appends its name to the file
//   VESK_SOFTTOKEN_SIGNATURE=MODE          C_EX_PKCS7Sign answers CKR_OK with a bad signature:
//       empty              a buffer of no bytes
//       missing            no buffer at all (null, length 0)
//       garbage            bytes that are no CMS signature
//       other-text         a valid signature of another text
//       other-certificate  a valid signature of the text by another certificate of the token
//                          that has its key (CKR_KEY_HANDLE_INVALID when there is none)
//   VESK_SOFTTOKEN_INFO_WITHOUT=text       C_EX_GetCertificateInfoText leaves out the lines that
//                                          contain the text (another library's layout)

#include "signature/GostCrypto.h"
#include "signature/TokenExtensions.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

// Gives each entry point an unmangled C name and default visibility, so that a loader resolving
// calls by name finds them even when the rest of the library is built with hidden symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace fs = std::filesystem;

// One certificate or private key of a token, built from a file pair in its folder. A key object is
// copied from its certificate's object and then given another class and handle, so the two share
// the name and certificate bytes.
struct Object {
    // Numbered per token from (slot + 1) * 1000. For slot 0 holding a.cer, a.key and b.cer, the
    // handles are 1001, 1002 and 1003.
    CK_OBJECT_HANDLE handle = 0;
    CK_OBJECT_CLASS cls = 0;
    // The file stem. It serves as both CKA_LABEL and CKA_ID, and it pairs a key with its
    // certificate.
    std::string name;
    std::string certDer; // certificate value; for a key the certificate it belongs to
    // The key file's text, kept as read. It is parsed only when signing, so a malformed key shows
    // up as CKR_KEY_HANDLE_INVALID from C_EX_PKCS7Sign rather than at load.
    std::string keyPem;
};

// One slot: its folder, the settings from token.conf, and its objects. Its position in
// Module::tokens is its slot ID.
struct Token {
    std::string dir;
    // Every change to this map is written back with saveConf, which rewrites the whole file.
    std::map<std::string, std::string> conf;
    std::vector<Object> objects;
    // Login belongs to the token, not to a session, so every session of the slot sees it. It ends
    // on C_Logout, when the token's last session closes, or on C_Finalize.
    bool loggedIn = false;

    std::string setting(const std::string& key, const std::string& fallback = {}) const {
        auto it = conf.find(key);
        return it == conf.end() ? fallback : it->second;
    }
    // A missing retries_left counts as 10, whatever max_retries says.
    int retriesLeft() const { return number("retries_left", 10); }
    // A setting that is not a whole number counts as its default.
    int number(const std::string& key, int fallback) const {
        // A missing key yields the fallback's text, so it parses to the fallback as well.
        const std::string text = setting(key, std::to_string(fallback));
        int value = fallback;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must parse. "7" gives 7, but "7x" and "" give the fallback, because
        // from_chars either stops before the end or fails.
        return error == std::errc() && end == text.data() + text.size() ? value : fallback;
    }
    // Zero or below counts as locked. At that point login refuses even the right PIN, and nothing
    // in this module raises the counter again.
    bool locked() const { return retriesLeft() <= 0; }
};

// The search state of one session. found is filled at C_FindObjectsInit, and next is the index of
// the first handle not yet returned.
struct Session {
    CK_SLOT_ID slot = 0;
    CK_FLAGS flags = 0;
    bool finding = false;
    std::vector<CK_OBJECT_HANDLE> found;
    size_t next = 0;
};

// All module state. C_Finalize replaces it wholesale, which also restarts session handles at 1.
struct Module {
    bool initialized = false;
    std::vector<Token> tokens;
    std::map<CK_SESSION_HANDLE, Session> sessions;
    CK_SESSION_HANDLE nextSession = 1;
    // Every buffer handed out by the vendor extensions and not yet freed. C_EX_FreeBuffer deletes
    // only pointers found here, and C_Finalize deletes whatever remains.
    std::set<CK_BYTE_PTR> buffers;
};

// Taken by ENTER at the start of every entry point that uses it, so calls from several threads run
// one at a time.
std::recursive_mutex lock;
Module module;

// ---- test hooks ----

void trace(const char* call) {
    // Unset or empty means no trace. The file is opened and closed on each call, so lines from
    // separate processes are appended in call order.
    const char* file = std::getenv("VESK_SOFTTOKEN_TRACE");
    if (!file || !*file)
        return;
    std::ofstream(file, std::ios::app) << call << "\n";
}

// The value the tests asked this call to fail with, or CKR_OK.
CK_RV injected(const char* call) {
    // Read on every call, so a test can change it between calls without reloading the module.
    const char* failures = std::getenv("VESK_SOFTTOKEN_FAIL");
    if (!failures)
        return CKR_OK;
    // Items are split at commas and each at its first '='. Items without '=' are skipped, and the
    // first item naming the call wins.
    std::stringstream list(failures);
    std::string item;
    while (std::getline(list, item, ',')) {
        const auto eq = item.find('=');
        if (eq != std::string::npos && item.substr(0, eq) == call)
            return CK_RV(std::strtoul(item.substr(eq + 1).c_str(), nullptr, 0));
    }
    // A value of zero also comes back as CKR_OK, so "C_Login=0" injects nothing.
    return CKR_OK;
}

// The text whose lines the tests asked the information text to leave out, or empty.
std::string infoLeftOut() {
    const char* text = std::getenv("VESK_SOFTTOKEN_INFO_WITHOUT");
    return text ? text : "";
}

// The kind of bad signature the tests asked C_EX_PKCS7Sign for, or empty.
std::string badSignature() {
    const char* mode = std::getenv("VESK_SOFTTOKEN_SIGNATURE");
    return mode ? mode : "";
}

// The order matters: the lock is taken first, then the trace is written, then any injected failure
// returns. An injected failure therefore returns before the initialization check and before any
// state changes, so it works even on an uninitialized module.
#define ENTER(call)                                                                                          \
    std::lock_guard guard(lock);                                                                             \
    trace(call);                                                                                             \
    if (CK_RV failure = injected(call))                                                                      \
        return failure;

// Used after ENTER in every entry point that reads module state.
#define NEED_INIT                                                                                            \
    if (!module.initialized)                                                                                 \
        return CKR_CRYPTOKI_NOT_INITIALIZED;

// ---- token folders ----

std::map<std::string, std::string> readConf(const std::string& path) {
    // A missing or unreadable file gives an empty map, so every setting falls back to its default.
    std::map<std::string, std::string> conf;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Only the first '=' splits, so a value may itself contain '='. Lines without one are
        // ignored, and a repeated key keeps its last value.
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            conf[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return conf;
}

void saveConf(const Token& token) {
    // Writes the keys in map order, that is sorted. Lines that readConf skipped, and the original
    // key order, do not survive a rewrite.
    std::ofstream out(token.dir + "/token.conf", std::ios::trunc);
    for (const auto& [key, value] : token.conf)
        out << key << "=" << value << "\n";
}

void loadObjects(Token& token, size_t index) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(token.dir))
        if (entry.path().extension() == ".cer")
            names.push_back(entry.path().stem().string());
    // Sorting the stems makes handles the same on every load, whatever order the directory lists
    // its files in.
    std::sort(names.begin(), names.end());
    // Each token starts its own range. Object lookup searches only the session's token, so handles
    // from different tokens never collide in practice.
    CK_OBJECT_HANDLE handle = (index + 1) * 1000;
    for (const auto& name : names) {
        Object cert;
        cert.cls = CKO_CERTIFICATE;
        cert.name = name;
        std::string bytes;
        if (!gost::readFile(token.dir + "/" + name + ".cer", bytes))
            continue;
        gost::X509Ptr x509 = gost::readCertificate(bytes);
        if (!x509)
            continue;
        unsigned char* der = nullptr;
        // Re-encoding stores DER even when the file held PEM, so CKA_VALUE is always DER.
        const int len = i2d_X509(x509.get(), &der);
        cert.certDer.assign(reinterpret_cast<char*>(der), size_t(len));
        OPENSSL_free(der);
        cert.handle = ++handle;
        token.objects.push_back(cert);
        // Copied before keyPem is filled, so the key carries the certificate's name and DER, which
        // CKA_SUBJECT and the other-certificate mode rely on.
        Object key = cert;
        if (gost::readFile(token.dir + "/" + name + ".key", key.keyPem)) {
            key.cls = CKO_PRIVATE_KEY;
            key.handle = ++handle;
            token.objects.push_back(key);
        }
    }
}

void loadTokens() {
    // Called from C_Initialize, so changes to the folders are seen after a C_Finalize and a new
    // C_Initialize.
    module.tokens.clear();
    const char* root = std::getenv("VESK_SOFTTOKEN_DIR");
    std::error_code ec;
    // A missing or unset root gives a module with no slots rather than an error.
    if (!root || !fs::is_directory(root, ec))
        return;
    std::vector<std::string> dirs;
    // Only subfolders containing token.conf become slots. Other entries are ignored.
    for (const auto& entry : fs::directory_iterator(root, ec))
        if (fs::exists(entry.path() / "token.conf"))
            dirs.push_back(entry.path().string());
    // Slot IDs follow the sorted folder paths. Folders "alpha" and "beta" become slots 0 and 1.
    std::sort(dirs.begin(), dirs.end());
    for (const auto& dir : dirs) {
        Token token;
        token.dir = dir;
        token.conf = readConf(dir + "/token.conf");
        // Passes the slot number about to be assigned, which sets the handle range.
        loadObjects(token, module.tokens.size());
        module.tokens.push_back(std::move(token));
    }
}

Token* tokenOf(CK_SLOT_ID slot) {
    // Slot IDs are plain indices, so any ID at or beyond the token count is rejected.
    return slot < module.tokens.size() ? &module.tokens[slot] : nullptr;
}

Session* sessionOf(CK_SESSION_HANDLE h) {
    auto it = module.sessions.find(h);
    return it == module.sessions.end() ? nullptr : &it->second;
}

// Searches only the session's token, so a valid handle from another slot is not found.
const Object* objectOf(const Session& s, CK_OBJECT_HANDLE h) {
    for (const auto& o : module.tokens[s.slot].objects)
        if (o.handle == h)
            return &o;
    return nullptr;
}

bool visible(const Token& token, const Object& o) {
    // Private keys stay hidden from searches and attribute reads until the token is logged in.
    // Certificates are always visible.
    return o.cls != CKO_PRIVATE_KEY || token.loggedIn;
}

// Text longer than the field is cut at the field's size.
void padded(unsigned char* field, size_t size, const std::string& text) {
    std::memset(field, ' ', size);
    // PKCS #11 text fields are padded with blanks, never terminated.
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

// ---- attributes ----

template <typename T> std::string raw(const T& value) {
    // The value's bytes in host order and size, as PKCS #11 passes CK_ULONG-based attributes.
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A one-byte CK_BBOOL value.
std::string flag(bool value) {
    return std::string(1, value ? CK_TRUE : CK_FALSE);
}

// Any type other than subject or issuer yields the serial number. If encoding fails, the result is
// empty rather than an error.
std::string certPart(const Object& o, CK_ATTRIBUTE_TYPE type) {
    gost::X509Ptr x509 = gost::readCertificate(o.certDer);
    unsigned char* der = nullptr;
    int len = 0;
    if (type == CKA_SUBJECT)
        len = i2d_X509_NAME(X509_get_subject_name(x509.get()), &der);
    else if (type == CKA_ISSUER)
        len = i2d_X509_NAME(X509_get_issuer_name(x509.get()), &der);
    else
        len = i2d_ASN1_INTEGER(X509_get_serialNumber(x509.get()), &der);
    std::string out(reinterpret_cast<char*>(der), size_t(std::max(len, 0)));
    OPENSSL_free(der);
    return out;
}

// The attribute's value; CKR_ATTRIBUTE_TYPE_INVALID or CKR_ATTRIBUTE_SENSITIVE when it has none.
CK_RV attribute(const Object& o, CK_ATTRIBUTE_TYPE type, std::string& value) {
    // Attributes common to both classes are answered first. The rest depend on whether the object
    // is a certificate or a key.
    const bool cert = o.cls == CKO_CERTIFICATE;
    switch (type) {
    case CKA_CLASS:
        value = raw(o.cls);
        return CKR_OK;
    case CKA_TOKEN:
        value = flag(true);
        return CKR_OK;
    case CKA_PRIVATE:
        value = flag(!cert);
        return CKR_OK;
    case CKA_MODIFIABLE:
        value = flag(false);
        return CKR_OK;
    case CKA_LABEL:
    case CKA_ID:
        value = o.name;
        return CKR_OK;
    // Listed among the common attributes, so a key reports its certificate's subject. This works
    // because a key object carries the certificate's DER.
    case CKA_SUBJECT:
        value = certPart(o, type);
        return CKR_OK;
    }
    if (cert) {
        switch (type) {
        case CKA_CERTIFICATE_TYPE:
            value = raw(CK_CERTIFICATE_TYPE(CKC_X_509));
            return CKR_OK;
        case CKA_CERTIFICATE_CATEGORY:
            value = raw(CK_ULONG(0));
            return CKR_OK;
        case CKA_TRUSTED:
            value = flag(false);
            return CKR_OK;
        case CKA_VALUE:
            value = o.certDer;
            return CKR_OK;
        case CKA_ISSUER:
        case CKA_SERIAL_NUMBER:
            value = certPart(o, type);
            return CKR_OK;
        }
        // Certificate attributes not listed here, key attributes included, are reported as absent.
        return CKR_ATTRIBUTE_TYPE_INVALID;
    }
    switch (type) {
    case CKA_KEY_TYPE:
        value = raw(CK_KEY_TYPE(CKK_GOSTR3410));
        return CKR_OK;
    case CKA_SIGN:
    case CKA_SENSITIVE:
    case CKA_ALWAYS_SENSITIVE:
    case CKA_NEVER_EXTRACTABLE:
        value = flag(true);
        return CKR_OK;
    case CKA_DECRYPT:
    case CKA_UNWRAP:
    case CKA_DERIVE:
    case CKA_SIGN_RECOVER:
    case CKA_EXTRACTABLE:
    case CKA_LOCAL:
        value = flag(false);
        return CKR_OK;
    // A key's value is never revealed. The caller gets CKR_ATTRIBUTE_SENSITIVE rather than the
    // PEM.
    case CKA_VALUE:
        return CKR_ATTRIBUTE_SENSITIVE;
    }
    return CKR_ATTRIBUTE_TYPE_INVALID;
}

// Every template entry must produce exactly the same bytes and length. An attribute the object
// lacks fails the match, and an empty template matches every object.
bool matches(const Object& o, CK_ATTRIBUTE_PTR templ, CK_ULONG count) {
    for (CK_ULONG i = 0; i < count; ++i) {
        std::string value;
        if (attribute(o, templ[i].type, value) != CKR_OK || value.size() != templ[i].ulValueLen ||
            std::memcmp(value.data(), templ[i].pValue, value.size()) != 0)
            return false;
    }
    return true;
}

// ---- certificate information text ----

std::string bioText(BIO* bio) {
    char* data = nullptr;
    // The memory BIO's data is not NUL-terminated, so the returned length bounds the copy.
    const long len = BIO_get_mem_data(bio, &data);
    return std::string(data, size_t(len));
}

std::string nameText(const X509_NAME* name) {
    gost::BioPtr bio(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_FN_SN | ASN1_STRFLGS_UTF8_CONVERT);
    return bioText(bio.get());
}

std::string timeText(const ASN1_TIME* t) {
    gost::BioPtr bio(BIO_new(BIO_s_mem()));
    ASN1_TIME_print(bio.get(), t);
    return bioText(bio.get());
}

std::string serialText(const ASN1_INTEGER* serial) {
    // Lowercase hex, bytes separated by colons. Serial bytes 01 and AB print as "01:ab".
    static const char* xdigits = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < ASN1_STRING_length(serial); ++i) {
        const unsigned char b = ASN1_STRING_get0_data(serial)[i];
        text += i ? ":" : "";
        text += std::string{xdigits[b >> 4], xdigits[b & 15]};
    }
    return text;
}

// The layout of the vendor's text: one labelled item a line, the serial number on the line after
// its label, dates as "Mar  1 12:00:00 2024 GMT".
std::string infoText(const Object& o) {
    gost::X509Ptr x = gost::readCertificate(o.certDer);
    char alg[128] = "";
    // Printed as a dotted number or a short name, cut to fit the 128-byte buffer.
    OBJ_obj2txt(alg, sizeof alg, X509_get0_tbs_sigalg(x.get())->algorithm, 0);
    std::ostringstream t;
    t << "Certificate:\n"
      << "    Data:\n"
      << "        Version: " << X509_get_version(x.get()) + 1 << " (0x" << std::hex
      << X509_get_version(x.get()) << std::dec << ")\n"
      << "        Serial Number:\n"
      << "            " << serialText(X509_get0_serialNumber(x.get())) << "\n"
      << "        Signature Algorithm: " << alg << "\n"
      << "        Issuer: " << nameText(X509_get_issuer_name(x.get())) << "\n"
      << "        Validity\n"
      << "            Not Before: " << timeText(X509_get0_notBefore(x.get())) << "\n"
      << "            Not After : " << timeText(X509_get0_notAfter(x.get())) << "\n"
      << "        Subject: " << nameText(X509_get_subject_name(x.get())) << "\n";
    const std::string leftOut = infoLeftOut();
    // Without VESK_SOFTTOKEN_INFO_WITHOUT, the full text is returned unchanged.
    if (leftOut.empty())
        return t.str();
    std::istringstream lines(t.str());
    std::string kept, line;
    // Whole lines containing the text are dropped. With "Serial Number", the label line goes but
    // the serial on the following line stays.
    while (std::getline(lines, line))
        if (line.find(leftOut) == std::string::npos)
            kept += line + "\n";
    return kept;
}

CK_BYTE_PTR newBuffer(const std::string& bytes) {
    // One extra byte holds a terminating NUL so the text can also be read as a C string. The
    // length reported to the caller excludes it.
    auto* buffer = new CK_BYTE[bytes.size() + 1];
    std::memcpy(buffer, bytes.data(), bytes.size());
    buffer[bytes.size()] = 0;
    // Registered so that C_EX_FreeBuffer accepts this pointer exactly once.
    module.buffers.insert(buffer);
    return buffer;
}

void closeSession(CK_SESSION_HANDLE h) {
    // Throws for an unknown handle, so callers check the handle first.
    const CK_SLOT_ID slot = module.sessions.at(h).slot;
    module.sessions.erase(h);
    for (const auto& [other, s] : module.sessions)
        if (s.slot == slot)
            return;
    // As long as any session of the slot remains open, the login stays.
    module.tokens[slot].loggedIn = false; // the last session of a token ends its login
}

CK_RV login(Token& token, const std::string& pin) {
    // Checked before the PIN, so a locked token refuses even the right PIN without touching the
    // counter.
    if (token.locked())
        return CKR_PIN_LOCKED;
    // A second login gets its own error and leaves the counter as it is.
    if (token.loggedIn)
        return CKR_USER_ALREADY_LOGGED_IN;
    if (pin != token.setting("pin")) {
        // Each wrong PIN is written to disk at once, so it survives C_Finalize and later
        // processes. With max_retries=3, three wrong PINs take retries_left 3, 2, 1, 0, and the
        // token is locked.
        token.conf["retries_left"] = std::to_string(token.retriesLeft() - 1);
        saveConf(token);
        return CKR_PIN_INCORRECT;
    }
    // A right PIN restores the retries; the file is written only when that changes it, as a
    // token keeps its counter without rewriting anything on every login.
    const std::string full = token.setting("max_retries", "10");
    // Compares the texts. A file with no retries_left gives "" here, which differs from full, so
    // the first right login writes the counter.
    if (token.setting("retries_left") != full) {
        token.conf["retries_left"] = full;
        saveConf(token);
    }
    token.loggedIn = true;
    return CKR_OK;
}

} // namespace

// ---- general ----

EXPORT CK_RV C_Initialize(void*) {
    ENTER("C_Initialize");
    if (module.initialized)
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    // The GOST engine is loaded first because reading the tokens' certificates needs it. On
    // failure the module stays uninitialized, so C_Initialize may be tried again.
    if (!gost::loadEngine())
        return CKR_GENERAL_ERROR;
    loadTokens();
    module.initialized = true;
    return CKR_OK;
}

EXPORT CK_RV C_Finalize(void*) {
    ENTER("C_Finalize");
    NEED_INIT;
    // Buffers still held by the caller are released here. Pointers kept past C_Finalize must not
    // be used.
    for (CK_BYTE_PTR b : module.buffers)
        delete[] b;
    module = Module();
    return CKR_OK;
}

EXPORT CK_RV C_GetInfo(CK_INFO_PTR info) {
    ENTER("C_GetInfo");
    NEED_INIT;
    if (!info)
        return CKR_ARGUMENTS_BAD;
    *info = {};
    info->cryptokiVersion = {2, 20};
    padded(info->manufacturerID, sizeof info->manufacturerID, "VESK");
    padded(info->libraryDescription, sizeof info->libraryDescription, "VESK software token");
    info->libraryVersion = {1, 0};
    return CKR_OK;
}

EXPORT CK_RV C_GetSlotList(CK_BBOOL, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
    ENTER("C_GetSlotList");
    NEED_INIT;
    // A null list asks for the count only. The tokenPresent argument is ignored because every slot
    // has a token.
    if (!count)
        return CKR_ARGUMENTS_BAD;
    const CK_ULONG n = module.tokens.size();
    if (list) {
        // Follows the PKCS #11 size rule: the needed count is reported together with
        // CKR_BUFFER_TOO_SMALL.
        if (*count < n) {
            *count = n;
            return CKR_BUFFER_TOO_SMALL;
        }
        for (CK_ULONG i = 0; i < n; ++i)
            list[i] = i;
    }
    *count = n;
    return CKR_OK;
}

EXPORT CK_RV C_GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
    ENTER("C_GetSlotInfo");
    NEED_INIT;
    if (!tokenOf(slot))
        return CKR_SLOT_ID_INVALID;
    if (!info)
        return CKR_ARGUMENTS_BAD;
    *info = {};
    padded(info->slotDescription, sizeof info->slotDescription,
           "VESK software token slot " + std::to_string(slot));
    padded(info->manufacturerID, sizeof info->manufacturerID, "VESK");
    info->flags = CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE;
    info->hardwareVersion = info->firmwareVersion = {1, 0};
    return CKR_OK;
}

EXPORT CK_RV C_GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
    ENTER("C_GetTokenInfo");
    NEED_INIT;
    Token* token = tokenOf(slot);
    if (!token)
        return CKR_SLOT_ID_INVALID;
    if (!info)
        return CKR_ARGUMENTS_BAD;
    *info = {};
    padded(info->label, sizeof info->label, token->setting("label"));
    padded(info->manufacturerID, sizeof info->manufacturerID, "VESK");
    padded(info->model, sizeof info->model, "Software token");
    padded(info->serialNumber, sizeof info->serialNumber, token->setting("serial"));
    // The PIN flags follow the counter. With max_retries 10: 0 left is locked, 1 left is final
    // try, 3 left is count low, and 10 left sets none of them.
    info->flags = CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_RNG;
    if (token->locked())
        info->flags |= CKF_USER_PIN_LOCKED;
    else if (token->retriesLeft() == 1)
        info->flags |= CKF_USER_PIN_FINAL_TRY;
    else if (token->retriesLeft() < token->number("max_retries", 10))
        info->flags |= CKF_USER_PIN_COUNT_LOW;
    info->ulMaxSessionCount = info->ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
    info->ulMaxPinLen = 32;
    info->ulMinPinLen = 4;
    info->ulTotalPublicMemory = info->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulTotalPrivateMemory = info->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info->hardwareVersion = info->firmwareVersion = {1, 0};
    return CKR_OK;
}

EXPORT CK_RV C_GetMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
    ENTER("C_GetMechanismList");
    NEED_INIT;
    Token* token = tokenOf(slot);
    if (!token)
        return CKR_SLOT_ID_INVALID;
    if (!count)
        return CKR_ARGUMENTS_BAD;
    std::vector<CK_MECHANISM_TYPE> types{CKM_GOSTR3410, CKM_GOSTR3410_WITH_GOSTR3411, CKM_GOSTR3411};
    // A missing gost2012 setting counts as "1". Only the exact text "1" offers the 2012 hash, so
    // "0" or "yes" leave it out.
    if (token->setting("gost2012", "1") == "1")
        types.push_back(CKM_GOSTR3411_12_256);
    if (list) {
        if (*count < types.size()) {
            *count = types.size();
            return CKR_BUFFER_TOO_SMALL;
        }
        std::copy(types.begin(), types.end(), list);
    }
    *count = types.size();
    return CKR_OK;
}

EXPORT CK_RV C_GetMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info) {
    ENTER("C_GetMechanismInfo");
    NEED_INIT;
    if (!tokenOf(slot))
        return CKR_SLOT_ID_INVALID;
    if (!info)
        return CKR_ARGUMENTS_BAD;
    *info = {};
    info->ulMinKeySize = info->ulMaxKeySize = 256;
    // The type is not checked against the list. The two hash mechanisms report digest, and every
    // other value reports sign.
    info->flags = CKF_HW | (type == CKM_GOSTR3411 || type == CKM_GOSTR3411_12_256 ? CKF_DIGEST : CKF_SIGN);
    return CKR_OK;
}

// ---- sessions ----

EXPORT CK_RV C_OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, void*, CK_NOTIFY, CK_SESSION_HANDLE_PTR session) {
    ENTER("C_OpenSession");
    NEED_INIT;
    if (!tokenOf(slot))
        return CKR_SLOT_ID_INVALID;
    // Sessions without the serial flag are refused, as PKCS #11 requires.
    if (!(flags & CKF_SERIAL_SESSION))
        return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
    if (!session)
        return CKR_ARGUMENTS_BAD;
    *session = module.nextSession++;
    module.sessions[*session] = Session{slot, flags};
    return CKR_OK;
}

EXPORT CK_RV C_CloseSession(CK_SESSION_HANDLE session) {
    ENTER("C_CloseSession");
    NEED_INIT;
    if (!sessionOf(session))
        return CKR_SESSION_HANDLE_INVALID;
    closeSession(session);
    return CKR_OK;
}

EXPORT CK_RV C_CloseAllSessions(CK_SLOT_ID slot) {
    ENTER("C_CloseAllSessions");
    NEED_INIT;
    if (!tokenOf(slot))
        return CKR_SLOT_ID_INVALID;
    // Handles are collected first because closeSession erases entries from the map being walked.
    std::vector<CK_SESSION_HANDLE> handles;
    for (const auto& [h, s] : module.sessions)
        if (s.slot == slot)
            handles.push_back(h);
    for (auto h : handles)
        closeSession(h);
    return CKR_OK;
}

EXPORT CK_RV C_GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info) {
    ENTER("C_GetSessionInfo");
    NEED_INIT;
    Session* s = sessionOf(session);
    if (!s)
        return CKR_SESSION_HANDLE_INVALID;
    if (!info)
        return CKR_ARGUMENTS_BAD;
    // The state is derived from the token's shared login and this session's read-write flag.
    const bool rw = s->flags & CKF_RW_SESSION;
    const bool in = module.tokens[s->slot].loggedIn;
    info->slotID = s->slot;
    info->state = in ? (rw ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS)
                     : (rw ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION);
    info->flags = s->flags;
    info->ulDeviceError = 0;
    return CKR_OK;
}

EXPORT CK_RV C_Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength) {
    ENTER("C_Login");
    NEED_INIT;
    Session* s = sessionOf(session);
    if (!s)
        return CKR_SESSION_HANDLE_INVALID;
    if (user != CKU_USER)
        return CKR_USER_TYPE_INVALID;
    // A null PIN with zero length becomes an empty string, which is compared with the pin setting
    // like any other PIN.
    if (!pin && pinLength)
        return CKR_ARGUMENTS_BAD;
    return login(module.tokens[s->slot], std::string(reinterpret_cast<const char*>(pin), pinLength));
}

EXPORT CK_RV C_Logout(CK_SESSION_HANDLE session) {
    ENTER("C_Logout");
    NEED_INIT;
    Session* s = sessionOf(session);
    if (!s)
        return CKR_SESSION_HANDLE_INVALID;
    if (!module.tokens[s->slot].loggedIn)
        return CKR_USER_NOT_LOGGED_IN;
    // Logs out every session of the slot at once, since the login belongs to the token.
    module.tokens[s->slot].loggedIn = false;
    return CKR_OK;
}

// ---- objects ----

EXPORT CK_RV C_GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR templ,
                                 CK_ULONG count) {
    ENTER("C_GetAttributeValue");
    NEED_INIT;
    Session* s = sessionOf(session);
    if (!s)
        return CKR_SESSION_HANDLE_INVALID;
    const Object* o = objectOf(*s, object);
    if (!o || !visible(module.tokens[s->slot], *o))
        return CKR_OBJECT_HANDLE_INVALID;
    // Every template entry is filled even after a failure. The call returns the last failure met,
    // or CKR_OK if there was none.
    CK_RV result = CKR_OK;
    for (CK_ULONG i = 0; i < count; ++i) {
        std::string value;
        const CK_RV rv = attribute(*o, templ[i].type, value);
        if (rv != CKR_OK) {
            templ[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
            result = rv;
        } else if (!templ[i].pValue) {
            templ[i].ulValueLen = value.size();
        } else if (templ[i].ulValueLen < value.size()) {
            templ[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
            result = CKR_BUFFER_TOO_SMALL;
        } else {
            std::memcpy(templ[i].pValue, value.data(), value.size());
            templ[i].ulValueLen = value.size();
        }
    }
    return result;
}

EXPORT CK_RV C_FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR templ, CK_ULONG count) {
    ENTER("C_FindObjectsInit");
    NEED_INIT;
    Session* s = sessionOf(session);
    if (!s)
        return CKR_SESSION_HANDLE_INVALID;
    if (s->finding)
        return CKR_OPERATION_ACTIVE;
    // A zero count with a null template is accepted and matches every visible object.
    if (count && !templ)
        return CKR_ARGUMENTS_BAD;
    // The matching handles are collected now. Logging in or out later does not change the result
    // of this search.
    s->found.clear();
    s->next = 0;
    const Token& token = module.tokens[s->slot];
    for (const auto& o : token.objects)
        if (visible(token, o) && matches(o, templ, count))
            s->found.push_back(o.handle);
    s->finding = true;
    return CKR_OK;
}

EXPORT CK_RV C_FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max,
                           CK_ULONG_PTR count) {
    ENTER("C_FindObjects");
    NEED_INIT;
    Session* s = sessionOf(session);
    if (!s)
        return CKR_SESSION_HANDLE_INVALID;
    if (!s->finding)
        return CKR_OPERATION_NOT_INITIALIZED;
    if (!objects || !count)
        return CKR_ARGUMENTS_BAD;
    CK_ULONG n = 0;
    // Returns at most max handles per call. Once the list is exhausted, the call still succeeds
    // with a count of 0.
    while (n < max && s->next < s->found.size())
        objects[n++] = s->found[s->next++];
    *count = n;
    return CKR_OK;
}

EXPORT CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE session) {
    ENTER("C_FindObjectsFinal");
    NEED_INIT;
    Session* s = sessionOf(session);
    if (!s)
        return CKR_SESSION_HANDLE_INVALID;
    if (!s->finding)
        return CKR_OPERATION_NOT_INITIALIZED;
    s->finding = false;
    return CKR_OK;
}

// ---- the vendor's extensions ----

EXPORT CK_RV C_EX_GetCertificateInfoText(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE certificate,
                                         CK_CHAR_PTR* info, CK_ULONG_PTR length) {
    ENTER("C_EX_GetCertificateInfoText");
    NEED_INIT;
    Session* s = sessionOf(session);
    if (!s)
        return CKR_SESSION_HANDLE_INVALID;
    const Object* o = objectOf(*s, certificate);
    // Requires no login, since certificates are public. The text comes in a buffer the caller
    // releases with C_EX_FreeBuffer.
    if (!o || o->cls != CKO_CERTIFICATE)
        return CKR_OBJECT_HANDLE_INVALID;
    if (!info || !length)
        return CKR_ARGUMENTS_BAD;
    const std::string text = infoText(*o);
    *info = newBuffer(text);
    *length = text.size();
    return CKR_OK;
}

EXPORT CK_RV C_EX_PKCS7Sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG dataLength,
                            CK_OBJECT_HANDLE certificate, CK_BYTE_PTR* envelope, CK_ULONG_PTR envelopeLength,
                            CK_OBJECT_HANDLE, CK_OBJECT_HANDLE_PTR, CK_ULONG, CK_ULONG flags) {
    ENTER("C_EX_PKCS7Sign");
    NEED_INIT;
    Session* s = sessionOf(session);
    if (!s)
        return CKR_SESSION_HANDLE_INVALID;
    const Token& token = module.tokens[s->slot];
    if (!token.loggedIn)
        return CKR_USER_NOT_LOGGED_IN;
    const Object* cert = objectOf(*s, certificate);
    if (!cert || cert->cls != CKO_CERTIFICATE)
        return CKR_OBJECT_HANDLE_INVALID;
    // Only detached signatures are made. Any other flags value is refused.
    if ((!data && dataLength) || !envelope || !envelopeLength || flags != PKCS7_DETACHED_SIGNATURE)
        return CKR_ARGUMENTS_BAD;
    const Object* key = nullptr;
    // The key is found by sharing the certificate's file stem.
    for (const auto& o : token.objects)
        if (o.cls == CKO_PRIVATE_KEY && o.name == cert->name)
            key = &o;
    // Checked before the test modes, so every bad-signature mode also needs a key for the chosen
    // certificate.
    if (!key)
        return CKR_KEY_HANDLE_INVALID;
    std::string text(reinterpret_cast<const char*>(data), dataLength);
    const std::string mode = badSignature();
    if (mode == "missing") {
        *envelope = nullptr;
        *envelopeLength = 0;
        return CKR_OK;
    }
    if (mode == "empty" || mode == "garbage") {
        const std::string bytes = mode == "empty" ? std::string() : std::string("\x30\x03not a signature");
        *envelope = newBuffer(bytes);
        *envelopeLength = bytes.size();
        return CKR_OK;
    }
    if (mode == "other-text")
        text += " (changed)";
    if (mode == "other-certificate") {
        // Takes the first key, in sorted stem order, whose name differs from the requested
        // certificate's.
        const Object* other = nullptr;
        for (const auto& o : token.objects)
            if (o.cls == CKO_PRIVATE_KEY && o.name != cert->name && !other)
                other = &o;
        if (!other)
            return CKR_KEY_HANDLE_INVALID;
        cert = key = other; // a key object carries its certificate's value
    }
    gost::X509Ptr x509 = gost::readCertificate(cert->certDer);
    gost::PKeyPtr pkey = gost::readPrivateKey(key->keyPem);
    // Makes sure the key belongs to the certificate before signing. A mismatch or an unparsable
    // key gives CKR_KEY_HANDLE_INVALID.
    if (!pkey || !X509_check_private_key(x509.get(), pkey.get())) {
        // Clears the OpenSSL error queue so this failure is not picked up by a later, unrelated
        // call in the same process.
        ERR_clear_error();
        return CKR_KEY_HANDLE_INVALID;
    }
    const std::string der = gost::signDetached(x509.get(), pkey.get(), text, true);
    if (der.empty()) {
        ERR_clear_error();
        return CKR_FUNCTION_FAILED;
    }
    *envelope = newBuffer(der);
    *envelopeLength = der.size();
    return CKR_OK;
}

EXPORT CK_RV C_EX_FreeBuffer(CK_BYTE_PTR buffer) {
    ENTER("C_EX_FreeBuffer");
    // Only pointers still registered are freed, so a second free of the same buffer returns
    // CKR_ARGUMENTS_BAD. There is no initialization check: after C_Finalize the set is empty, so
    // every pointer is refused.
    if (!module.buffers.erase(buffer))
        return CKR_ARGUMENTS_BAD;
    delete[] buffer;
    return CKR_OK;
}

// ---- calls the client resolves but never makes, and the rest of the table ----

EXPORT CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG,
                               CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR, CK_OBJECT_HANDLE_PTR) {
    // These five are exported by name so that resolving them succeeds. Each one always answers
    // CKR_FUNCTION_NOT_SUPPORTED.
    return CKR_FUNCTION_NOT_SUPPORTED;
}
EXPORT CK_RV C_DigestInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR) {
    return CKR_FUNCTION_NOT_SUPPORTED;
}
EXPORT CK_RV C_Digest(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
    return CKR_FUNCTION_NOT_SUPPORTED;
}
EXPORT CK_RV C_SignInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) {
    return CKR_FUNCTION_NOT_SUPPORTED;
}
EXPORT CK_RV C_Sign(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
    return CKR_FUNCTION_NOT_SUPPORTED;
}

namespace {

// Deduces a table member's parameter list from its function-pointer type and provides a stub with
// exactly that signature, so each unsupported slot in the table gets a matching function.
template <typename F> struct Unsupported;
template <typename... A> struct Unsupported<CK_RV (*)(A...)> {
    static CK_RV call(A...) { return CKR_FUNCTION_NOT_SUPPORTED; }
};
// A designated initializer for one table member. The entries must follow the member order of
// CK_FUNCTION_LIST, since C++ rejects designators out of order.
#define NO(name) .name = Unsupported<decltype(CK_FUNCTION_LIST::name)>::call

// Declared ahead because the table refers to it, while it returns the table's address.
CK_RV getFunctionList(CK_FUNCTION_LIST_PTR_PTR list);

CK_FUNCTION_LIST functions = {
    .version = {2, 20},
    .C_Initialize = C_Initialize,
    .C_Finalize = C_Finalize,
    .C_GetInfo = C_GetInfo,
    .C_GetFunctionList = getFunctionList,
    .C_GetSlotList = C_GetSlotList,
    .C_GetSlotInfo = C_GetSlotInfo,
    .C_GetTokenInfo = C_GetTokenInfo,
    .C_GetMechanismList = C_GetMechanismList,
    .C_GetMechanismInfo = C_GetMechanismInfo,
    NO(C_InitToken),
    NO(C_InitPIN),
    NO(C_SetPIN),
    .C_OpenSession = C_OpenSession,
    .C_CloseSession = C_CloseSession,
    .C_CloseAllSessions = C_CloseAllSessions,
    .C_GetSessionInfo = C_GetSessionInfo,
    NO(C_GetOperationState),
    NO(C_SetOperationState),
    .C_Login = C_Login,
    .C_Logout = C_Logout,
    NO(C_CreateObject),
    NO(C_CopyObject),
    NO(C_DestroyObject),
    NO(C_GetObjectSize),
    .C_GetAttributeValue = C_GetAttributeValue,
    NO(C_SetAttributeValue),
    .C_FindObjectsInit = C_FindObjectsInit,
    .C_FindObjects = C_FindObjects,
    .C_FindObjectsFinal = C_FindObjectsFinal,
    NO(C_EncryptInit),
    NO(C_Encrypt),
    NO(C_EncryptUpdate),
    NO(C_EncryptFinal),
    NO(C_DecryptInit),
    NO(C_Decrypt),
    NO(C_DecryptUpdate),
    NO(C_DecryptFinal),
    .C_DigestInit = C_DigestInit,
    .C_Digest = C_Digest,
    NO(C_DigestUpdate),
    NO(C_DigestKey),
    NO(C_DigestFinal),
    .C_SignInit = C_SignInit,
    .C_Sign = C_Sign,
    NO(C_SignUpdate),
    NO(C_SignFinal),
    NO(C_SignRecoverInit),
    NO(C_SignRecover),
    NO(C_VerifyInit),
    NO(C_Verify),
    NO(C_VerifyUpdate),
    NO(C_VerifyFinal),
    NO(C_VerifyRecoverInit),
    NO(C_VerifyRecover),
    NO(C_DigestEncryptUpdate),
    NO(C_DecryptDigestUpdate),
    NO(C_SignEncryptUpdate),
    NO(C_DecryptVerifyUpdate),
    NO(C_GenerateKey),
    .C_GenerateKeyPair = C_GenerateKeyPair,
    NO(C_WrapKey),
    NO(C_UnwrapKey),
    NO(C_DeriveKey),
    NO(C_SeedRandom),
    NO(C_GenerateRandom),
    NO(C_GetFunctionStatus),
    NO(C_CancelFunction),
    NO(C_WaitForSlotEvent),
};

// Not wrapped in ENTER, so it takes no lock, writes no trace, cannot be made to fail by
// VESK_SOFTTOKEN_FAIL, and works before C_Initialize.
CK_RV getFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    if (!list)
        return CKR_ARGUMENTS_BAD;
    *list = &functions;
    return CKR_OK;
}

} // namespace

// The module's one entry point that callers look up by name. Everything else can be reached
// through the table it returns.
EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    return getFunctionList(list);
}
