/*
 * Tests which signer a credential picks and how the signature it returns is checked. SignerTest
 * swaps the global vesk::signers() table for lambdas that log each call into `calls`, so the cases
 * can assert the exact call order and the PIN left behind. The destructor puts the saved table
 * back. SignatureMismatch is driven directly with real GOST signatures from the shared Pki.
 * CheckedSigning runs the default signers over sigtest::Fixture's temporary store and software
 * token, and sets faulty token answers through the environment.
 */
#include "signature/Signer.h"

#include "core/Errors.h"
#include "signature/Crypt.h"
#include "tests/signature/Support.h"

#include <QDir>
#include <QFile>

namespace {

using sigtest::Pki;

// Records what the signers were asked, in order; the token check refuses when told to.
class SignerTest : public ::testing::Test {
public:
    // The current table is copied into saved before any entry is replaced, so the destructor
    // restores what other tests expect even though every lambda captures this.
    SignerTest() : saved(vesk::signers()) {
        vesk::Signers& s = vesk::signers();
        s.storeSign = [this](const QByteArray& text, const vesk::SignerIdentity& who) {
            // Only the credential's length is logged, because the choice of signer in these cases
            // depends on nothing else.
            calls << "store " + QByteArray::number(who.credential.size()) + " " + text;
            return QByteArray("store-signature");
        };
        s.checkNotAfter = [this](const QByteArray& keyNumber) {
            calls << "check " + QByteArray::number(keyNumber.size());
            // Throwing here plays an expired token certificate; the expiry test shows that
            // tokenSign is then never reached.
            if (expired)
                vesk::raise(QStringLiteral("истек"));
        };
        s.tokenSign = [this](const QByteArray& text, const vesk::SignerIdentity& who, QString& pin) {
            calls << "token " + QByteArray::number(who.credential.size()) + " " + text + " " + pin.toUtf8();
            // The write goes through the reference, so a test can see whether the caller's own pin
            // object was the one handed to the token signer.
            pin = QStringLiteral("remembered");
            return QByteArray("token-signature");
        };
        // These signatures are stand-ins: the choice of the signer is under test, not the check.
        s.checkSignature = [](const QByteArray&, const QByteArray&, const vesk::SignerIdentity&) {
            return QString();
        };
    }
    // Restoring the whole table, checkSignature included, leaves no lambda capturing this behind
    // after the test.
    ~SignerTest() override { vesk::signers() = saved; }

    vesk::Signers saved;
    QList<QByteArray> calls;
    bool expired = false;
};

// The boundary lies between 70 and 71 characters. At 0, 8 and 70 the validity check runs first
// with the credential as key number, then the token signs. At 71 and 600 only the store signer is
// called, with no validity check.
TEST_F(SignerTest, TheCredentialsLengthChoosesTheSigner) {
    struct Case {
        int length;
        QList<QByteArray> calls;
        QByteArray signature;
    } cases[] = {
        {0, {"check 0", "token 0 text 1234"}, "token-signature"},
        {8, {"check 8", "token 8 text 1234"}, "token-signature"},
        {70, {"check 70", "token 70 text 1234"}, "token-signature"},
        {71, {"store 71 text"}, "store-signature"},
        {600, {"store 600 text"}, "store-signature"},
    };
    for (const Case& c : cases) {
        calls.clear();
        QString pin = QStringLiteral("1234");
        // The credential is c.length bytes of '0'; the stubs ignore its content.
        EXPECT_EQ(vesk::signWithCredential("text", {QByteArray(c.length, '\x30')}, pin, "1"), c.signature)
            << c.length;
        EXPECT_EQ(calls, c.calls) << c.length;
        // Only the token path writes the pin back, so from 71 characters up the caller's 1234
        // survives.
        EXPECT_EQ(pin, c.length > 70 ? QStringLiteral("1234") : QStringLiteral("remembered")) << c.length;
    }
}

TEST_F(SignerTest, AnExpiredTokenCertificateSignsNothing) {
    // The eight-character key number "01:a2:b3" takes the token path. The check throws, and
    // tokenSign never appears in the log, so nothing is signed.
    expired = true;
    QString pin;
    EXPECT_EQ(sigtest::messageOf([&] { vesk::signWithCredential("text", {"01:a2:b3"}, pin, "1"); }),
              QStringLiteral("истек"));
    EXPECT_EQ(calls, QList<QByteArray>{"check 8"});
}

// ---- the check of what the signer gave back ----

const QByteArray Text = "<ClinicalDocument>Заключение</ClinicalDocument>";

// Detached GOST signature of text made with the person's own certificate and key; attributes
// chooses whether signed attributes are included.
QByteArray signedBy(const testcerts::Issued& who, const QByteArray& text = Text, bool attributes = false) {
    return QByteArray::fromStdString(
        gost::signDetached(who.cert.get(), who.key.get(), text.toStdString(), attributes));
}

// The serial in the colon-separated spelling tokens use, e.g. "01:a2:b3".
QByteArray tokenNumber(const testcerts::Issued& who) {
    return sigtest::serialOf(who);
}

// The SNILS the test persons' certificates carry: a token key of a user without one signs nothing
// personal.
const QString PersonsSnils = QStringLiteral("11223344595");

// Each case pairs a signature with a credential given as DER, PEM or a key number. It expects
// either no reason or one starting with the listed prefix; the serial numbers after the prefix are
// not compared.
TEST(SignatureMismatch, OnlyTheUsersOwnSignatureOfTheTextPasses) {
    const Pki& pki = Pki::get();
    const QByteArray store = sigtest::der(pki.ivanov);
    const QByteArray number = tokenNumber(pki.ivanov);
    // Colons, blanks, case and leading zeros do not count.
    const QByteArray bare = QByteArray(number).replace(":", "");
    // E.g. "01:a2:b3" becomes "00 00:01 a2 b3".
    const QByteArray spaced = "00 00:" + QByteArray(number).replace(':', ' ');
    const struct {
        const char* name;
        QByteArray signature, credential;
        const char* reason; // empty: the signature passes; else the beginning of the reason
    } cases[] = {
        {"store certificate", signedBy(pki.ivanov), store, ""},
        {"store certificate in PEM", signedBy(pki.ivanov), QByteArray::fromStdString(pki.ivanov.pem()), ""},
        {"signed attributes", signedBy(pki.ivanov, Text, true), store, ""},
        {"key number", signedBy(pki.ivanov, Text, true), number, ""},
        {"key number upper case without colons", signedBy(pki.ivanov), bare.toUpper(), ""},
        {"key number with blanks and leading zeros", signedBy(pki.ivanov), spaced, ""},
        {"another text", signedBy(pki.ivanov, Text + " "), store,
         "подпись не соответствует тексту документа"},
        {"another text, token", signedBy(pki.ivanov, "x", true), number, "подпись не соответствует тексту"},
        {"another certificate", signedBy(pki.other), store,
         "она сделана другим сертификатом (серийный номер "},
        {"another certificate, token", signedBy(pki.other), number,
         "она сделана сертификатом с серийным номером "},
        {"not a signature", "\x30\x03not a signature", store,
         "подпись не читается (Ошибка при проверке подписи"},
        {"a certificate instead of a signature", store, number, "подпись не читается ("},
        {"empty", QByteArray(), number, "подпись пуста"},
    };
    for (const auto& c : cases) {
        const QString why = vesk::SignatureMismatch(Text, c.signature, {c.credential, PersonsSnils});
        if (!*c.reason)
            EXPECT_EQ(why, QString()) << c.name;
        else
            EXPECT_TRUE(why.startsWith(QString::fromUtf8(c.reason))) << c.name << ": " << why.toStdString();
    }
    // The helper's signature also passes openssl with the test CA as anchor, so the passing cases
    // rest on signatures an outside verifier accepts.
    EXPECT_TRUE(sigtest::opensslVerifies(signedBy(pki.ivanov), Text, true));
}

// The signers of this layer with the real check; only the token's end-of-validity check, which
// reads the database, stands aside.
class CheckedSigning : public sigtest::Fixture {
public:
    CheckedSigning() : saved(vesk::signers()) {
        vesk::signers() = vesk::defaultSigners();
        vesk::signers().checkNotAfter = [](const QByteArray&) {};
    }
    ~CheckedSigning() override { vesk::signers() = saved; }

    // Signs Text as document "ЭМД-17" with the fixture's pin and returns the thrown message; a
    // call that succeeds is compared with "no exception". The signature is written out only if the
    // call returned.
    QString sign(const QByteArray& credential, QByteArray* signature = nullptr) {
        return sigtest::messageOf([&] {
            const QByteArray made =
                vesk::signWithCredential(Text, {credential, PersonsSnils}, pin, QStringLiteral("ЭМД-17"));
            if (signature)
                *signature = made;
        });
    }

    vesk::Signers saved;
    QString pin = QStringLiteral("12345678");
};

TEST_F(CheckedSigning, ATokenThatAnswersWithoutTheUsersSignatureIsRefused) {
    const QString token = makeToken(QStringLiteral("token1"));
    // Both people's certificates and keys are on the token; the "other-certificate" refusal below
    // names the second person's serial.
    toToken(token, QStringLiteral("ivanov"), Pki::get().ivanov);
    toToken(token, QStringLiteral("other"), Pki::get().other);
    const QByteArray key = tokenNumber(Pki::get().ivanov);
    QByteArray signature;
    ASSERT_EQ(sign(key, &signature), QStringLiteral("no exception"));
    EXPECT_TRUE(sigtest::opensslVerifies(signature, Text, true));

    const QString refused = QStringLiteral("Подпись документа № ЭМД-17 не прошла проверку: ");
    const struct {
        const char* mode;
        QString reason;
    } cases[] = {
        {"empty", QStringLiteral("ключ не вернул подпись")},
        {"missing", QStringLiteral("ключ не вернул подпись")},
        {"garbage", QStringLiteral("подпись не читается (*")},
        {"other-text", QStringLiteral("подпись не соответствует тексту документа")},
        {"other-certificate", QStringLiteral("она сделана сертификатом с серийным номером ") +
                                  QString::fromLatin1(tokenNumber(Pki::get().other)) +
                                  QStringLiteral(", а не сертификатом ключа ") + QString::fromLatin1(key)},
    };
    for (const auto& c : cases) {
        // Each mode makes the software token answer a signing in a different faulty way. The
        // variable is cleared after the loop so later signing is normal.
        qputenv("VESK_SOFTTOKEN_SIGNATURE", c.mode);
        const QString message = sign(key);
        // A trailing '*' marks a reason checked only as a prefix. The other reasons must match in
        // full, including the closing sentence.
        if (c.reason.endsWith(QLatin1Char('*')))
            EXPECT_TRUE(message.startsWith(refused + c.reason.chopped(1))) << c.mode << message.toStdString();
        else
            EXPECT_EQ(message, refused + c.reason + QStringLiteral(". Подпись не сохранена.")) << c.mode;
        // Refusing a signature leaves the remembered PIN alone, unlike a refused PIN.
        EXPECT_EQ(pin, QStringLiteral("12345678")) << c.mode << ": the PIN was right";
    }
    qunsetenv("VESK_SOFTTOKEN_SIGNATURE");
    // "Missing" leaves no buffer to release; every buffer the token gave was released.
    EXPECT_EQ(trace().count(QStringLiteral("C_EX_FreeBuffer")),
              trace().count(QStringLiteral("C_EX_GetCertificateInfoText")) +
                  trace().count(QStringLiteral("C_EX_PKCS7Sign")) - 1);
}

TEST_F(CheckedSigning, ACancelledPinPromptIsNoFailure) {
    toToken(makeToken(QStringLiteral("token1")), QStringLiteral("ivanov"), Pki::get().ivanov);
    // With no PIN the signer asks the dialog, which is scripted to cancel.
    pin.clear();
    dialogs.answerInput(std::nullopt);
    QByteArray signature = "unchanged";
    // Cancelling throws nothing, but the signature is overwritten with an empty result; emptiness
    // is how a caller tells it apart from success.
    EXPECT_EQ(sign(tokenNumber(Pki::get().ivanov), &signature), QStringLiteral("no exception"));
    EXPECT_TRUE(signature.isEmpty());
}

// A certificate in store "MY" with the issuer and serial number of the user's own but another
// key is never taken for the user's: beside the user's own it is passed over, alone it is
// refused by name before its key is opened.
TEST_F(CheckedSigning, AStoreCertificateThatOnlyLooksLikeTheUsersIsRefused) {
    toStore(QStringLiteral("ivanov"), Pki::get().ivanov);
    QByteArray signature;
    ASSERT_EQ(sign(sigtest::der(Pki::get().ivanov), &signature), QStringLiteral("no exception"));
    EXPECT_TRUE(sigtest::opensslVerifies(signature, Text, true));

    testcerts::Options o;
    o.subject.commonName = "Иванов Иван Иванович";
    // The lookalike has the user's serial but comes from a fresh CA; the assertion shows the
    // issuer names still compare equal, so only the key differs.
    o.serialHex = tokenNumber(Pki::get().ivanov).replace(":", "").toStdString();
    const testcerts::Issued lookalike = testcerts::issue(testcerts::makeCa(), o);
    ASSERT_EQ(X509_NAME_cmp(X509_get_issuer_name(lookalike.cert.get()),
                            X509_get_issuer_name(Pki::get().ivanov.cert.get())),
              0);
    // The store is rebuilt with the lookalike written first, so a lookup must pass over it rather
    // than stop at it.
    QDir(storeDir()).removeRecursively();
    toStore(QStringLiteral("a-lookalike"), lookalike);
    toStore(QStringLiteral("ivanov"), Pki::get().ivanov);
    signature.clear();
    ASSERT_EQ(sign(sigtest::der(Pki::get().ivanov), &signature), QStringLiteral("no exception"));
    EXPECT_TRUE(sigtest::opensslVerifies(signature, Text, true)) << "made with the user's own certificate";

    // With the user's own ".cer" file gone, only the lookalike matches by issuer and serial, and
    // the refusal names it.
    QFile::remove(storeDir() + QStringLiteral("/ivanov.cer"));
    EXPECT_EQ(sign(sigtest::der(Pki::get().ivanov)),
              QStringLiteral("Сертификат \"Иванов Иван Иванович\" (серийный номер ") +
                  QString::fromLatin1(tokenNumber(Pki::get().ivanov)) +
                  QStringLiteral(", издатель \"Тестовый УЦ ВЕСК\") в личном хранилище ключей не может "
                                 "использоваться для подписи: это не сертификат пользователя, а другой "
                                 "сертификат с тем же издателем и серийным номером!"));
}

} // namespace
