/*
 * Signs and verifies detached GOST CMS signatures through OpenSSL with certificates and keys kept
 * as files in the store folder. A certificate value is decoded, matched to a store file by issuer
 * and serial number and then by identity, its key is read from the .key file of the same base name
 * and checked against it, and only then is the content signed. While a RememberStoreKey lives, a
 * depth counter keeps two caches: decoded keys by key file path and found certificates by the
 * certificate bytes asked for; both are emptied when the outermost one ends. Failures are raised
 * through RaiseLastOSErrorIT, which drains the OpenSSL error queue into its message, so many steps
 * clear the queue first to keep stale entries out.
 */
#include "signature/Crypt.h"

#include "core/Clock.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "signature/CertText.h"
#include "signature/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/asn1.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>

namespace {

const QString CRLF = QStringLiteral("\r\n");

// The view points into bytes without copying and is valid only while that array lives unchanged.
std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), size_t(bytes.size())};
}

// The engine is needed before any GOST key or certificate is decoded.
void needEngine() {
    if (!gost::loadEngine())
        RaiseLastOSErrorIT(QStringLiteral("Не удалось загрузить модуль ГОСТ для OpenSSL"), true);
}

// The serial number's DER content bytes in the least-significant-first order of the original
// platform, so that a leading zero byte shows as it did there.
QByteArray serialBytes(X509* cert) {
    unsigned char* der = nullptr;
    const int len = i2d_ASN1_INTEGER(X509_get0_serialNumber(cert), &der);
    if (len <= 0)
        RaiseLastOSErrorIT(QStringLiteral("Не удалось прочитать серийный номер сертификата"), true);
    QByteArray content;
    // A DER INTEGER is a tag byte, a length byte and, when that byte's high bit is set, as many
    // further length bytes as its low seven bits say; the content follows. For 02 02 00 81 the
    // offset is 2, the content is 00 81 and the reversed result is 81 00, so the leading zero is
    // kept. A DER of two bytes or fewer leaves the content empty.
    if (len > 2) {
        int offset = 2;
        if (der[1] & 0x80)
            offset += der[1] & 0x7f;
        content = QByteArray(reinterpret_cast<const char*>(der) + offset, len - offset);
    }
    OPENSSL_free(der);
    std::reverse(content.begin(), content.end());
    return content;
}

QString shortName(int nid, const ASN1_OBJECT* obj) {
    switch (nid) {
    case NID_commonName:
        return QStringLiteral("CN");
    case NID_surname:
        return QStringLiteral("SN");
    case NID_givenName:
        return QStringLiteral("G");
    case NID_countryName:
        return QStringLiteral("C");
    case NID_organizationName:
        return QStringLiteral("O");
    case NID_organizationalUnitName:
        return QStringLiteral("OU");
    case NID_localityName:
        return QStringLiteral("L");
    case NID_stateOrProvinceName:
        return QStringLiteral("S");
    case NID_streetAddress:
        return QStringLiteral("STREET");
    case NID_title:
        return QStringLiteral("T");
    case NID_pkcs9_emailAddress:
        return QStringLiteral("E");
    // An object OpenSSL does not know falls through to its dotted numeric form with the prefix
    // OID.; a longer form is cut to the 80-byte buffer.
    case NID_undef:
        break;
    default:
        return QString::fromLatin1(OBJ_nid2sn(nid));
    }
    char oid[80] = "";
    OBJ_obj2txt(oid, sizeof oid, obj, 1);
    return QStringLiteral("OID.") + QString::fromLatin1(oid);
}

// The subject, one NAME=value a line.
QStringList subjectLines(X509* cert) {
    QStringList lines;
    const X509_NAME* name = X509_get_subject_name(cert);
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
        const ASN1_OBJECT* obj = X509_NAME_ENTRY_get_object(e);
        unsigned char* utf8 = nullptr;
        const int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(e));
        // A value that does not convert to UTF-8 still gives its line, with nothing after the
        // equals sign.
        const QString value = len >= 0 ? QString::fromUtf8(reinterpret_cast<char*>(utf8), len) : QString();
        OPENSSL_free(utf8);
        lines << shortName(OBJ_obj2nid(obj), obj) + QLatin1Char('=') + value;
    }
    return lines;
}

QString valueOf(const QStringList& lines, const QString& name) {
    // The equals sign in the prefix keeps names apart: looking for S does not match a line SN=...;
    // the first matching line wins.
    const QString prefix = name + QLatin1Char('=');
    for (const QString& line : lines)
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    return {};
}

gost::X509Ptr loadCertificate(const QByteArray& sSertText) {
    gost::X509Ptr cert = SignCreateCertificateContext(sSertText);
    if (!cert)
        vesk::raise(QStringLiteral("Не удалось загрузить сертификат!"));
    return cert;
}

CertStorePtr openStore() {
    const QFileInfo info(StoreFolder());
    QDir dir(info.absoluteFilePath());
    // The folder must be listable (readable) and enterable (executable) as well as a directory.
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        vesk::raise(QStringLiteral("Ошибка при открытии личного хранилища ключей \"MY\"!"));
    auto store = std::make_unique<CertStore>();
    store->folder = dir.absolutePath();
    // Only *.cer files, in name order, so with several matches the first file by name is taken.
    for (const QString& file : dir.entryList({QStringLiteral("*.cer")}, QDir::Files, QDir::Name))
        store->certificateFiles << dir.filePath(file);
    return store;
}

// The store certificate that is the wanted one itself. Another certificate with the same issuer
// and serial number (an authority of the same name, a forged copy) is never taken for it: with
// no such certificate beside it, it is refused by name.
CertContextPtr findInStore(const CertStore& store, X509* wanted) {
    gost::X509Ptr lookalike;
    for (const QString& file : store.certificateFiles) {
        std::string bytes;
        if (!gost::readFile(file.toStdString(), bytes))
            continue;
        gost::X509Ptr cert = gost::readCertificate(bytes);
        if (!cert || X509_NAME_cmp(X509_get_issuer_name(cert.get()), X509_get_issuer_name(wanted)) != 0 ||
            ASN1_INTEGER_cmp(X509_get0_serialNumber(cert.get()), X509_get0_serialNumber(wanted)) != 0)
            continue;
        // A different certificate with the same issuer and serial is kept, the first one only, for
        // the error message, and the search goes on so that the wanted certificate in a later file
        // still wins.
        if (!vesk::SameCertificate(cert.get(), wanted)) {
            if (!lookalike)
                lookalike = std::move(cert);
            continue;
        }
        auto context = std::make_unique<CertContext>();
        context->x509 = std::move(cert);
        const QFileInfo info(file);
        // completeBaseName drops only the last suffix: a.b.cer pairs with a.b.key.
        context->keyFile = info.dir().filePath(info.completeBaseName() + QStringLiteral(".key"));
        // Clears the errors left by earlier files that did not decode.
        ERR_clear_error();
        return context;
    }
    ERR_clear_error(); // files that are not certificates are passed over
    if (lookalike)
        vesk::raise(QStringLiteral("Сертификат ") + vesk::CertificateTitle(lookalike.get()) +
                    QStringLiteral(" в личном хранилище ключей не может использоваться для подписи: это не "
                                   "сертификат пользователя, а другой сертификат с тем же издателем и "
                                   "серийным номером!"));
    // Null only when no file had this issuer and serial; the caller raises.
    return nullptr;
}

// Counts only real decodes in decodeKey, never keys taken from memory.
int keyReads = 0;
// Nesting depth of RememberStoreKey; the caches are filled only while it is above zero.
int rememberKeyDepth = 0;
std::map<QString, gost::PKeyPtr>& rememberedKeys() {
    static std::map<QString, gost::PKeyPtr> keys;
    return keys;
}

// What the store lookup found for a certificate value: found once per batch as well.
struct FoundCertificate {
    gost::X509Ptr x509;
    QString keyFile, owner;
    QDateTime before, after;
};
// Keyed by the certificate bytes exactly as the caller passed them, so another encoding of the
// same certificate is looked up anew.
std::map<QByteArray, FoundCertificate>& rememberedCertificates() {
    static std::map<QByteArray, FoundCertificate> found;
    return found;
}

gost::X509Ptr anotherReference(X509* cert) {
    X509_up_ref(cert);
    return gost::X509Ptr(cert);
}

// Another reference to the same key, for the caller to own.
ProviderPtr shared(EVP_PKEY* key) {
    EVP_PKEY_up_ref(key);
    return ProviderPtr(key);
}

ProviderPtr decodeKey(const QByteArray& pem, const QString& container) {
    ERR_clear_error();
    // Counted before decoding, so a decode that fails is counted too.
    ++keyReads;
    ProviderPtr key = gost::readPrivateKey(view(pem));
    if (!key)
        RaiseLastOSErrorIT(container, true);
    return key;
}

[[noreturn]] void noPrivateKey() {
    vesk::raise(QStringLiteral("Ошибка первого вызова CertGetCertificateContextProperty:") + CRLF +
                QStringLiteral("Не найден закрытый ключ для сертификата!"));
}

// The key file is checked (owner, mode, folder) on every signature, also when the key itself is
// remembered, and read from what was checked.
ProviderPtr openKey(const CertContext& cert) {
    const QString container = QStringLiteral("Ошибка открытия контейнера \"") +
                              QFileInfo(cert.keyFile).fileName() + QLatin1Char('"');
    const auto remembered = rememberedKeys().find(cert.keyFile);
    const bool known = remembered != rememberedKeys().end();
    // The file goes through ReadPrivateFile on every call, remembered or not, and no content from
    // it means the certificate has no private key.
    const std::optional<QByteArray> pem = vesk::ReadPrivateFile(cert.keyFile, vesk::PrivateKeyFile(), !known);
    if (!pem)
        noPrivateKey();
    ProviderPtr key;
    if (known) {
        // A remembered key is shared, not decoded again, so keyReads does not grow.
        key = shared(remembered->second.get());
    } else {
        key = decodeKey(*pem, container);
        if (rememberKeyDepth > 0)
            rememberedKeys()[cert.keyFile] = shared(key.get());
    }
    ERR_clear_error();
    // Checked for remembered keys as well: the cache is keyed by file path, not by certificate, so
    // the key must still match this certificate's public key.
    if (!X509_check_private_key(cert.x509.get(), key.get()))
        RaiseLastOSErrorIT(container, true);
    return key;
}

gost::CmsPtr readSignature(const QByteArray& sSign, const QString& failure) {
    const auto* p = reinterpret_cast<const unsigned char*>(sSign.constData());
    gost::CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, long(sSign.size())));
    if (!cms)
        RaiseLastOSErrorIT(failure, true);
    return cms;
}

void freeCertificates(STACK_OF(X509) * certs) {
    // Frees each certificate of the stack and then the stack itself.
    sk_X509_pop_free(certs, X509_free);
}

} // namespace

QString StoreFolder() {
    QString overridden = qEnvironmentVariable("VESK_STORE_DIR");
    if (!overridden.isEmpty())
        return overridden;
    // Falls back to the writable generic data folder, such as ~/.local/share, plus VESK/MY.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/VESK/MY");
}

gost::X509Ptr SignCreateCertificateContext(const QByteArray& sSertText) {
    if (sSertText.isEmpty())
        vesk::raise(QStringLiteral("В функцию не передан файл сертификата!"));
    needEngine();
    gost::X509Ptr cert = gost::readCertificate(view(sSertText));
    // A decode failure returns null with the error queue cleared, so a later error message does
    // not report this failure.
    if (!cert)
        ERR_clear_error();
    return cert;
}

QString ByteArrayToStr(const uchar* pbData, int cbData) {
    QString text;
    if (!pbData)
        return text;
    // Each byte is prepended, and a space follows every even-indexed byte after the first: 0A 0B
    // 0C gives 0A, then 0B0A, then 0C 0B0A. A null pointer or a count of zero or less gives an
    // empty text.
    for (int i = 0; i < cbData; ++i) {
        QString piece = QStringLiteral("%1").arg(pbData[i], 2, 16, QLatin1Char('0')).toUpper();
        if (i % 2 == 0 && i > 0)
            piece += QLatin1Char(' ');
        text = piece + text;
    }
    return text;
}

QString GetCertificateSerialNumber(const QByteArray& sSertText) {
    gost::X509Ptr cert = loadCertificate(sSertText);
    const QByteArray serial = serialBytes(cert.get());
    return ByteArrayToStr(reinterpret_cast<const uchar*>(serial.constData()), int(serial.size()));
}

void GetSertParams(const QByteArray& sSertText, QString& sSertOwner, QString& sSerialNum, QDateTime& dBefore,
                   QDateTime& dAfter, QStringList* sl) {
    gost::X509Ptr cert = loadCertificate(sSertText);
    dBefore = certificateTime(X509_get0_notBefore(cert.get()));
    dAfter = certificateTime(X509_get0_notAfter(cert.get()));
    const QByteArray serial = serialBytes(cert.get());
    sSerialNum = ByteArrayToStr(reinterpret_cast<const uchar*>(serial.constData()), int(serial.size()));
    sSertOwner.clear();
    const QStringList lines = subjectLines(cert.get());
    // With an empty subject the owner stays empty and sl is left as it was.
    if (lines.isEmpty())
        return;
    if (sl)
        *sl = lines;
    const QString sn = valueOf(lines, QStringLiteral("SN"));
    // SN=A with G=B gives the owner A B; without SN the CN is used.
    sSertOwner = sn.isEmpty() ? valueOf(lines, QStringLiteral("CN"))
                              : sn + QLatin1Char(' ') + valueOf(lines, QStringLiteral("G"));
}

void OpenStoreAndCertificateContext(const QByteArray& sSertText, QString& sSertOwner, CertStorePtr& store,
                                    ProviderPtr& hProv, CertContextPtr& cert) {
    // A certificate found earlier in the batch skips listing and searching the folder, yet its
    // validity is still checked against the remembered dates and its key file goes through openKey
    // again.
    if (const auto it = rememberedCertificates().find(sSertText); it != rememberedCertificates().end()) {
        const FoundCertificate& found = it->second;
        // This store carries only its folder; its file list stays empty on the remembered path.
        store = std::make_unique<CertStore>();
        store->folder = StoreFolder();
        cert = std::make_unique<CertContext>();
        cert->x509 = anotherReference(found.x509.get());
        cert->keyFile = found.keyFile;
        sSertOwner = found.owner;
        CheckSertValidity(found.before, found.after);
        hProv = openKey(*cert);
        return;
    }
    store = openStore();
    gost::X509Ptr wanted = loadCertificate(sSertText);
    cert = findInStore(*store, wanted.get());
    // The decoded request is dropped once found; the context holds the store file's own
    // certificate.
    wanted.reset();
    if (!cert)
        vesk::raise(QStringLiteral("Сертификат не найден в личном хранилище ключей!"));
    QString serial;
    QDateTime dBefore, dAfter;
    // Decodes sSertText once more for the owner and validity dates.
    GetSertParams(sSertText, sSertOwner, serial, dBefore, dAfter);
    CheckSertValidity(dBefore, dAfter);
    hProv = openKey(*cert);
    // Remembered only after the key opened, so a failed attempt is searched for again next time.
    if (rememberKeyDepth > 0)
        rememberedCertificates()[sSertText] = {anotherReference(cert->x509.get()), cert->keyFile, sSertOwner,
                                               dBefore, dAfter};
}

QByteArray SignPKCS7OnProv(const QByteArray& sText, const QByteArray&, ProviderPtr& hProv,
                           CertContextPtr& cert) {
    // Clears old entries so a failure report describes only signDetached.
    ERR_clear_error();
    const std::string der = gost::signDetached(cert->x509.get(), hProv.get(), view(sText), false);
    // One message for one failure: the application-wide handler shows it.
    if (der.empty())
        RaiseLastOSErrorIT(QStringLiteral("Ошибка при создании подписи PKCS7"), true);
    return QByteArray(der.data(), qsizetype(der.size()));
}

void SignDestroyProv(ProviderPtr& hProv, CertContextPtr& cert) {
    // The key is released before the certificate.
    hProv.reset();
    cert.reset();
}

QByteArray SignPKCS7(const QByteArray& sText, const QByteArray& sSertText, QString sSertOwner) {
    CertStorePtr store;
    ProviderPtr hProv;
    CertContextPtr cert;
    OpenStoreAndCertificateContext(sSertText, sSertOwner, store, hProv, cert);
    // On an exception the key, the certificate and the store are released as they go out of scope.
    QByteArray result = SignPKCS7OnProv(sText, sSertText, hProv, cert);
    SignDestroyProv(hProv, cert);
    return result;
}

std::vector<gost::X509Ptr> VerifyPKCS7Signers(const QByteArray& sText, const QByteArray& sSign) {
    needEngine();
    ERR_clear_error();
    const QString failure = QStringLiteral("Ошибка при проверке подписи PKCS7");
    gost::CmsPtr cms = readSignature(sSign, failure);
    gost::BioPtr content(BIO_new_mem_buf(sText.constData(), int(sText.size())));
    // No store and CMS_NO_SIGNER_CERT_VERIFY: only the signature against the content is checked,
    // not whether the signer is trusted; CMS_BINARY keeps the content bytes from any text
    // translation.
    if (CMS_verify(cms.get(), nullptr, nullptr, content.get(), nullptr,
                   CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) == 1) {
        std::vector<gost::X509Ptr> result;
        // The returned stack is new but its certificates belong to cms, so each gets its own
        // reference and only the stack is freed.
        STACK_OF(X509)* signers = CMS_get0_signers(cms.get());
        for (int i = 0; i < sk_X509_num(signers); ++i) {
            X509* cert = sk_X509_value(signers, i);
            X509_up_ref(cert);
            result.emplace_back(cert);
        }
        sk_X509_free(signers);
        return result;
    }
    const unsigned long code = ERR_peek_last_error();
    // These two reasons mean the content or signature does not match, which is an answer (no
    // signers, so false), not an error; any other failure raises.
    if (ERR_GET_LIB(code) == ERR_LIB_CMS && (ERR_GET_REASON(code) == CMS_R_VERIFICATION_FAILURE ||
                                             ERR_GET_REASON(code) == CMS_R_CONTENT_VERIFY_ERROR)) {
        ERR_clear_error();
        return {};
    }
    RaiseLastOSErrorIT(failure, true);
    return {};
}

bool VerifyPKCS7(const QByteArray& sText, const QByteArray& sSign) {
    return !VerifyPKCS7Signers(sText, sSign).empty();
}

std::vector<gost::X509Ptr> ReadCertificates(const QByteArray& bytes) {
    needEngine();
    std::vector<gost::X509Ptr> certs;
    gost::BioPtr bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
    // Reads PEM blocks until one fails; the failure at the end of the data is cleared next.
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        certs.emplace_back(cert);
    ERR_clear_error();
    // DER is tried only when no PEM block decoded, so a PEM file with no readable block gives no
    // certificates unless the whole input is DER.
    if (certs.empty())
        if (gost::X509Ptr der = gost::readCertificate(view(bytes)))
            certs.push_back(std::move(der));
    ERR_clear_error();
    return certs;
}

bool ValidityPeriod::contains(const QDateTime& moment) const {
    const qint64 at = moment.toSecsSinceEpoch();
    return from <= at && at <= until;
}

void ValidityPeriod::narrowTo(X509* cert) {
    std::tm before{}, after{};
    // Unreadable dates make from greater than until, a period that contains no moment.
    if (!ASN1_TIME_to_tm(X509_get0_notBefore(cert), &before) ||
        !ASN1_TIME_to_tm(X509_get0_notAfter(cert), &after)) {
        from = std::numeric_limits<qint64>::max();
        until = std::numeric_limits<qint64>::min();
        return;
    }
    // timegm reads the broken-down time as UTC, as the certificate dates are.
    from = std::max(from, qint64(timegm(&before)));
    until = std::min(until, qint64(timegm(&after)));
}

QString CertificateChainFailure(X509* signer, const std::vector<gost::X509Ptr>& anchors,
                                STACK_OF(X509) * carried, ValidityPeriod* chain) {
    needEngine();
    std::unique_ptr<X509_STORE, gost::Deleter<X509_STORE_free>> store(X509_STORE_new());
    for (const gost::X509Ptr& anchor : anchors)
        X509_STORE_add_cert(store.get(), anchor.get());
    std::unique_ptr<X509_STORE_CTX, gost::Deleter<X509_STORE_CTX_free>> ctx(X509_STORE_CTX_new());
    if (!X509_STORE_CTX_init(ctx.get(), store.get(), signer, carried))
        RaiseLastOSErrorIT(QStringLiteral("Ошибка при проверке цепочки сертификатов"), true);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    // The file given is trusted as it stands, a root or an intermediate authority alike.
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    // Verification happens at vesk::now rather than at OpenSSL's own reading of the clock.
    X509_VERIFY_PARAM_set_time(param, time_t(vesk::now().toSecsSinceEpoch()));
    const int ok = X509_verify_cert(ctx.get());
    // The outcome is taken from ok and the context's error code, so queued errors are not needed.
    ERR_clear_error();
    if (ok == 1) {
        if (chain) {
            // The chain belongs to the context; every certificate in it, the anchor included,
            // narrows the period.
            STACK_OF(X509)* found = X509_STORE_CTX_get0_chain(ctx.get());
            for (int i = 0; i < sk_X509_num(found); ++i)
                chain->narrowTo(sk_X509_value(found, i));
        }
        return {};
    }
    return QString::fromUtf8(X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get())));
}

QString CheckSignerChain(const QByteArray& sSign, const QByteArray& sCaText) {
    needEngine();
    ERR_clear_error();
    const std::vector<gost::X509Ptr> anchors = ReadCertificates(sCaText);
    // The authority file may hold several certificates; each becomes an anchor.
    if (anchors.empty())
        vesk::raise(QStringLiteral("Не удалось загрузить сертификат удостоверяющего центра!"));
    const QString failure = QStringLiteral("Ошибка при проверке подписи PKCS7");
    gost::CmsPtr cms = readSignature(sSign, failure);
    // CMS_get1_certs gives a new stack with its own references, which freeCertificates releases.
    std::unique_ptr<STACK_OF(X509), gost::Deleter<freeCertificates>> carried(CMS_get1_certs(cms.get()));
    // Finds each signer's certificate among those the signature carries.
    CMS_set1_signers_certs(cms.get(), nullptr, 0);
    // A signer whose certificate is not carried leaves errors here; it is reported below as a
    // missing certificate instead.
    ERR_clear_error();
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms.get());
    // No signer at all is reported as a reason rather than raised.
    if (sk_CMS_SignerInfo_num(infos) <= 0)
        return QStringLiteral("в подписи нет ни одного подписанта");
    for (int i = 0; i < sk_CMS_SignerInfo_num(infos); ++i) {
        X509* signer = nullptr;
        CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(infos, i), nullptr, &signer, nullptr, nullptr);
        if (!signer)
            return QStringLiteral("в подписи нет сертификата подписанта");
        // The first signer that fails decides the answer; later signers are not checked.
        if (QString why = CertificateChainFailure(signer, anchors, carried.get()); !why.isEmpty())
            return why;
    }
    return {};
}

RememberStoreKey::RememberStoreKey() {
    ++rememberKeyDepth;
}

RememberStoreKey::~RememberStoreKey() {
    // Only the outermost one ends the batch and empties both caches.
    if (--rememberKeyDepth == 0) {
        rememberedKeys().clear();
        rememberedCertificates().clear();
    }
}

int StoreKeyReads() {
    return keyReads;
}

void RaiseLastOSErrorIT(const QString& ExtraMessage, bool bRaise) {
    // errno is saved first, because the OpenSSL and Qt calls that follow may change it.
    const int savedErrno = errno;
    quint32 code = quint32(ERR_peek_last_error());
    QString reason;
    // The OpenSSL queue takes precedence; errno is used only when that queue is empty.
    if (code) {
        // The whole queue: the last entry alone often says only that an outer step failed.
        reason = QString::fromStdString(gost::drainErrors()).replace(QLatin1Char('\r'), QLatin1Char(' '));
        reason.replace(QLatin1Char('\n'), QLatin1Char(' '));
    } else {
        code = quint32(savedErrno);
        reason = QString::fromLocal8Bit(std::strerror(savedErrno));
    }
    // Trailing spaces, control characters and full stops are cut so that exactly one full stop
    // ends the text: bad key.\n becomes bad key, then bad key.
    while (!reason.isEmpty() && (reason.back().unicode() <= 32 || reason.back() == QLatin1Char('.')))
        reason.chop(1);
    // The code is written as eight upper-case hex digits: errno 13 shows as (0x0000000D).
    const QString text = ExtraMessage + QStringLiteral("! (0x") +
                         QStringLiteral("%1").arg(code, 8, 16, QLatin1Char('0')).toUpper() +
                         QLatin1Char(')') + CRLF + reason + QLatin1Char('.');
    if (bRaise)
        vesk::raise(text);
    // Reached only when bRaise is false, since raising leaves the function.
    vesk::ui().message(text, QStringLiteral("Ошибка"), vesk::Icon::Error, vesk::Buttons::Ok);
}
