#include "signature/pkcs11.h"

#include "core/Clock.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/Settings.h"
#include "core/StepTimes.h"
#include "signature/CertText.h"
#include "signature/CertTrust.h"
#include "signature/pkcs11_api.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace {

// What signing resolves, in this order; a module without any of them is refused, although five
// (key generation, digest, plain signing) are never called.
constexpr TokenName signNames[] = {
    TOKEN_FUNCTION(C_Initialize),
    TOKEN_FUNCTION(C_GetSlotList),
    TOKEN_FUNCTION(C_OpenSession),
    TOKEN_FUNCTION(C_Login),
    TOKEN_FUNCTION(C_Logout),
    TOKEN_FUNCTION(C_CloseSession),
    TOKEN_FUNCTION(C_Finalize),
    TOKEN_FUNCTION(C_GenerateKeyPair),
    TOKEN_FUNCTION(C_FindObjectsInit),
    TOKEN_FUNCTION(C_FindObjects),
    TOKEN_FUNCTION(C_FindObjectsFinal),
    TOKEN_FUNCTION(C_DigestInit),
    TOKEN_FUNCTION(C_Digest),
    TOKEN_FUNCTION(C_SignInit),
    TOKEN_FUNCTION(C_Sign),
    TOKEN_FUNCTION(C_GetMechanismList),
    TOKEN_FUNCTION(C_EX_PKCS7Sign),
    TOKEN_FUNCTION(C_EX_GetCertificateInfoText),
    TOKEN_FUNCTION(C_EX_FreeBuffer),
    TOKEN_FUNCTION(C_GetAttributeValue),
};

// What listing and reading a certificate resolve: no login, no signing.
constexpr TokenName readNames[] = {
    TOKEN_FUNCTION(C_Initialize),       TOKEN_FUNCTION(C_GetSlotList),
    TOKEN_FUNCTION(C_OpenSession),      TOKEN_FUNCTION(C_CloseSession),
    TOKEN_FUNCTION(C_Finalize),         TOKEN_FUNCTION(C_GetMechanismList),
    TOKEN_FUNCTION(C_FindObjectsInit),  TOKEN_FUNCTION(C_FindObjects),
    TOKEN_FUNCTION(C_FindObjectsFinal), TOKEN_FUNCTION(C_EX_GetCertificateInfoText),
    TOKEN_FUNCTION(C_EX_FreeBuffer),
};

// What reading the certificates themselves resolves: the listing's, and their values.
constexpr TokenName valueNames[] = {
    TOKEN_FUNCTION(C_Initialize),       TOKEN_FUNCTION(C_GetSlotList),
    TOKEN_FUNCTION(C_OpenSession),      TOKEN_FUNCTION(C_CloseSession),
    TOKEN_FUNCTION(C_Finalize),         TOKEN_FUNCTION(C_GetMechanismList),
    TOKEN_FUNCTION(C_FindObjectsInit),  TOKEN_FUNCTION(C_FindObjects),
    TOKEN_FUNCTION(C_FindObjectsFinal), TOKEN_FUNCTION(C_EX_GetCertificateInfoText),
    TOKEN_FUNCTION(C_EX_FreeBuffer),    TOKEN_FUNCTION(C_GetAttributeValue),
};

const QString noToken = QStringLiteral("Не найден ключ для цифровой подписи!");
const QString noCertificates = QStringLiteral("На ключе не найдено подходящих сертификатов для подписи!");

// One session of a slot; closed when it goes out of scope, also when an exception passes.
class Session {
public:
    Session(TPKCS11API& api, CK_SLOT_ID slot) : api_(api) {
        api.call(TOKEN_FUNCTION(C_OpenSession), slot, CK_FLAGS(CKF_SERIAL_SESSION | CKF_RW_SESSION), nullptr,
                 nullptr, &handle_);
        open_ = true;
    }
    ~Session() {
        if (open_)
            api_.release(TOKEN_FUNCTION(C_CloseSession), handle_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void close() {
        open_ = false;
        api_.call(TOKEN_FUNCTION(C_CloseSession), handle_);
    }
    CK_SESSION_HANDLE handle() const { return handle_; }

private:
    TPKCS11API& api_;
    CK_SESSION_HANDLE handle_ = 0;
    bool open_ = false;
};

// Steps of every operation: load, initialise, the slots holding a token.
std::vector<CK_SLOT_ID> tokenSlots(TPKCS11API& api, const QString& noTokenMessage) {
    api.Initialize();
    CK_ULONG count = 0;
    api.callAs(TOKEN_FUNCTION(C_GetSlotList), QStringLiteral("первого вызова функции C_GetSlotList"),
               CK_BBOOL(CK_TRUE), nullptr, &count);
    if (count == 0)
        vesk::raise(noTokenMessage);
    std::vector<CK_SLOT_ID> slots(count);
    api.callAs(TOKEN_FUNCTION(C_GetSlotList), QStringLiteral("второго вызова функции C_GetSlotList"),
               CK_BBOOL(CK_TRUE), slots.data(), &count);
    slots.resize(std::min<size_t>(count, slots.size()));
    return slots;
}

bool offersGost(TPKCS11API& api, CK_SLOT_ID slot) {
    CK_ULONG count = 0;
    api.callAs(TOKEN_FUNCTION(C_GetMechanismList),
               QStringLiteral("первого вызова функции C_GetMechanismList"), slot, nullptr, &count);
    std::vector<CK_MECHANISM_TYPE> types(count);
    api.callAs(TOKEN_FUNCTION(C_GetMechanismList),
               QStringLiteral("второго вызова функции C_GetMechanismList"), slot, types.data(), &count);
    types.resize(std::min<size_t>(count, types.size()));
    return std::find(types.begin(), types.end(), CKM_GOSTR3411_12_256) != types.end();
}

std::vector<CK_OBJECT_HANDLE> find(TPKCS11API& api, const Session& s, CK_ATTRIBUTE* templ, CK_ULONG count) {
    api.call(TOKEN_FUNCTION(C_FindObjectsInit), s.handle(), templ, count);
    std::vector<CK_OBJECT_HANDLE> handles(100);
    CK_ULONG found = 0;
    api.call(TOKEN_FUNCTION(C_FindObjects), s.handle(), handles.data(), CK_ULONG(handles.size()), &found);
    api.callAs(TOKEN_FUNCTION(C_FindObjectsFinal), QStringLiteral("вызова функции C_FindObjectsFin"),
               s.handle());
    handles.resize(std::min<size_t>(found, handles.size()));
    return handles;
}

std::vector<CK_OBJECT_HANDLE> findPrivateKeys(TPKCS11API& api, const Session& s) {
    CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &cls, sizeof cls}};
    return find(api, s, templ, 1);
}

std::vector<CK_OBJECT_HANDLE> findCertificates(TPKCS11API& api, const Session& s) {
    CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
    CK_BBOOL onToken = CK_TRUE;
    CK_CERTIFICATE_TYPE type = CKC_X_509;
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &cls, sizeof cls},
                            {CKA_TOKEN, &onToken, sizeof onToken},
                            {CKA_CERTIFICATE_TYPE, &type, sizeof type}};
    return find(api, s, templ, 3);
}

QString infoText(TPKCS11API& api, const Session& s, CK_OBJECT_HANDLE cert) {
    CK_CHAR_PTR text = nullptr;
    CK_ULONG length = 0;
    api.call(TOKEN_FUNCTION(C_EX_GetCertificateInfoText), s.handle(), cert, &text, &length);
    QByteArray copy(reinterpret_cast<const char*>(text), qsizetype(length));
    api.call(TOKEN_FUNCTION(C_EX_FreeBuffer), static_cast<CK_BYTE_PTR>(text));
    while (copy.endsWith('\0')) // a length that counts the terminator
        copy.chop(1);
    return QString::fromUtf8(copy);
}

void login(TPKCS11API& api, const Session& s, QString& pSERT_Password) {
    QByteArray pin = pSERT_Password.toLocal8Bit();
    const CK_RV rv = api.invoke(TOKEN_FUNCTION(C_Login), s.handle(), CK_USER_TYPE(CKU_USER),
                                reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), CK_ULONG(pin.size()));
    pin.fill('\0');
    if (rv == CKR_PIN_INCORRECT)
        pSERT_Password.clear(); // the next signature asks again instead of locking the token
    api.check(rv, QStringLiteral("вызова функции C_Login"));
}

QByteArray sign(TPKCS11API& api, const Session& s, CK_OBJECT_HANDLE cert, const QByteArray& sText) {
    QByteArray data = sText;
    CK_BYTE_PTR envelope = nullptr;
    CK_ULONG length = 0;
    api.call(TOKEN_FUNCTION(C_EX_PKCS7Sign), s.handle(), reinterpret_cast<CK_BYTE_PTR>(data.data()),
             CK_ULONG(data.size()), cert, &envelope, &length, CK_OBJECT_HANDLE(0), nullptr, CK_ULONG(0),
             PKCS7_DETACHED_SIGNATURE);
    // A library may answer CKR_OK without a buffer: there is then nothing to copy or release.
    if (!envelope)
        return {};
    QByteArray signature(reinterpret_cast<const char*>(envelope), qsizetype(length));
    api.call(TOKEN_FUNCTION(C_EX_FreeBuffer), envelope);
    return signature;
}

// The certificate's value as the token holds it; empty when the token has none to give.
QByteArray certificateValue(TPKCS11API& api, const Session& s, CK_OBJECT_HANDLE cert) {
    constexpr CK_ULONG largest = CK_ULONG(1) << 20;
    CK_ATTRIBUTE value{CKA_VALUE, nullptr, 0};
    if (api.invoke(TOKEN_FUNCTION(C_GetAttributeValue), s.handle(), cert, &value, CK_ULONG(1)) != CKR_OK ||
        value.ulValueLen == CK_UNAVAILABLE_INFORMATION || value.ulValueLen == 0 || value.ulValueLen > largest)
        return {};
    QByteArray bytes(qsizetype(value.ulValueLen), '\0');
    value.pValue = bytes.data();
    if (api.invoke(TOKEN_FUNCTION(C_GetAttributeValue), s.handle(), cert, &value, CK_ULONG(1)) != CKR_OK ||
        value.ulValueLen == CK_UNAVAILABLE_INFORMATION || value.ulValueLen > CK_ULONG(bytes.size()))
        return {};
    bytes.truncate(qsizetype(value.ulValueLen));
    return bytes;
}

// The certificate itself as the token gives it; none when it gives nothing readable.
gost::X509Ptr readCertificate(TPKCS11API& api, const Session& s, CK_OBJECT_HANDLE cert) {
    const vesk::StepTimer step(vesk::Step::Identity);
    const QByteArray value = certificateValue(api, s, cert);
    gost::X509Ptr x509 = gost::readCertificate({value.constData(), size_t(value.size())});
    ERR_clear_error();
    return x509;
}

// Why the token's certificate `x509` (read from the token, none when unreadable) of that key
// number may not sign: the information text only names the serial number, so the certificate
// itself is judged. Empty when it may.
QString refusal(X509* x509, const QString& number, const TokenCertificateCheck& check) {
    if (!x509)
        return QStringLiteral("Сертификат ключа ") + number +
               QStringLiteral(
                   " не может использоваться для подписи: ключ не выдает его содержимое или оно не "
                   "читается!");
    if (!serialIsKeyNumber(x509, number))
        return QStringLiteral("Сертификат ") + vesk::CertificateTitle(x509) +
               QStringLiteral(
                   " не может использоваться для подписи: его серийный номер не совпадает с номером "
                   "ключа ") +
               number + QLatin1Char('!');
    return check(x509);
}

// The token signs with any certificate it holds; one whose validity has not begun is refused
// here, as the store refuses it, by the certificate's own dates: the library's information text
// need not carry them. Its end is checked before signing (CheckSertNotAfter), once per command; it
// is checked here again on the certificate that signs, since another certificate of the same key
// number may have taken the place of the one read then. A token that gives no readable
// certificate is judged by the caller's check, when there is one.
void checkValidity(X509* x509, const QString& number) {
    if (!x509)
        return;
    const vesk::StepTimer step(vesk::Step::Identity);
    CheckSertNotBefore(x509);
    time_t at = vesk::now().toSecsSinceEpoch();
    if (X509_cmp_time(X509_get0_notAfter(x509), &at) < 0)
        vesk::raise(QStringLiteral("Срок действия вашего сертификата (") + number +
                    QStringLiteral(") истек!"));
}

// The slots of every operation: those holding a token, from the first that offers the GOST
// mechanism on (once one has shown it, the later ones are used too). `work` runs in a session of
// each used slot and returns true to stop; the session is closed after it, also when it raises.
// False when no slot offered the mechanism.
bool forEachUsedSlot(TPKCS11API& api, const QString& noTokenMessage,
                     const std::function<bool(const Session&)>& work) {
    bool gost = false;
    for (CK_SLOT_ID slot : tokenSlots(api, noTokenMessage)) {
        if (offersGost(api, slot))
            gost = true;
        if (!gost)
            continue;
        Session s(api, slot);
        const bool done = work(s);
        s.close();
        if (done)
            break;
    }
    return gost;
}

// A used token without certificates ends listing and reading, even when other tokens have some.
std::vector<CK_OBJECT_HANDLE> nonEmpty(std::vector<CK_OBJECT_HANDLE> certificates) {
    if (certificates.empty())
        vesk::raise(noCertificates);
    return certificates;
}

std::optional<QString> askPin() {
    return vesk::ui().inputText(QStringLiteral("Введите PIN код для доступа к ключу"),
                                QStringLiteral("PIN код:"), DefaultUserPin(), true);
}

} // namespace

QString DefaultUserPin() {
    return vesk::setting(vesk::Setting::DefaultUserPIN);
}

std::optional<QByteArray> PKCS11TrySignPKCS7(const QByteArray& sText, const QString& CertificateNumber,
                                             QString& pSERT_Password, const TokenCertificateCheck& check) {
    if (pSERT_Password.isEmpty()) {
        const std::optional<QString> typed = askPin();
        if (!typed)
            return std::nullopt;
        pSERT_Password = *typed;
    }
    TPKCS11API api(signNames);
    std::optional<QByteArray> signature;
    QString refused;
    const bool gost = forEachUsedSlot(api, noToken, [&](const Session& s) {
        login(api, s, pSERT_Password);
        if (findPrivateKeys(api, s).empty())
            vesk::raise(QStringLiteral("Не найдено ключей для подписи, содержащих закрытый ключ!"));
        for (CK_OBJECT_HANDLE cert : findCertificates(api, s)) {
            const QString info = infoText(api, s, cert);
            if (!sameKeyNumber(keyNumberOf(info), CertificateNumber))
                continue;
            const gost::X509Ptr x509 = readCertificate(api, s, cert);
            if (check) {
                if (QString why = refusal(x509.get(), CertificateNumber, check); !why.isEmpty()) {
                    if (refused.isEmpty())
                        refused = why;
                    continue;
                }
            }
            checkValidity(x509.get(), CertificateNumber);
            signature = sign(api, s, cert, sText);
            api.call(TOKEN_FUNCTION(C_Logout), s.handle());
            return true;
        }
        return false;
    });
    if (!gost)
        vesk::raise(QStringLiteral(
                        "Не найдено ключей с поддержкой цифровой подписи по алгоритму ГОСТ Р 34.10-2012\r\n"
                        "(возможно, используется устаревшая версия ") +
                    TPKCS11API::ModuleName().toUpper() + QStringLiteral(")!"));
    if (!signature && !refused.isEmpty())
        vesk::raise(refused);
    if (!signature)
        vesk::raise(QStringLiteral("На этом ключе нет сертификата с номером ") + CertificateNumber +
                    QStringLiteral("!"));
    return *signature;
}

QByteArray PKCS11SignPKCS7(const QByteArray& sText, const QString& CertificateNumber,
                           QString& pSERT_Password) {
    return PKCS11TrySignPKCS7(sText, CertificateNumber, pSERT_Password).value_or(QByteArray());
}

QString PKCS11SertList() {
    TPKCS11API api(readNames);
    QString result;
    forEachUsedSlot(api, QStringLiteral("На этом компьютере не найдено ключей Рутокен ЭЦП 2.0!"),
                    [&](const Session& s) {
                        for (CK_OBJECT_HANDLE cert : nonEmpty(findCertificates(api, s)))
                            if (const std::optional<QString> number = keyNumberOf(infoText(api, s, cert)))
                                result += *number + QStringLiteral("\r\n");
                        return false;
                    });
    return result;
}

QString PKCS11GetCertificateInfo(const QString& CertificateNumber) {
    TPKCS11API api(readNames);
    QString found;
    forEachUsedSlot(api, noToken, [&](const Session& s) {
        for (CK_OBJECT_HANDLE cert : nonEmpty(findCertificates(api, s))) {
            const QString info = infoText(api, s, cert);
            if (sameKeyNumber(keyNumberOf(info), CertificateNumber)) {
                found = info;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::vector<QByteArray> PKCS11GetCertificates(const QString& CertificateNumber) {
    TPKCS11API api(valueNames);
    std::vector<QByteArray> found;
    forEachUsedSlot(api, noToken, [&](const Session& s) {
        for (CK_OBJECT_HANDLE cert : nonEmpty(findCertificates(api, s)))
            if (sameKeyNumber(keyNumberOf(infoText(api, s, cert)), CertificateNumber))
                found.push_back(certificateValue(api, s, cert));
        return false;
    });
    return found;
}
