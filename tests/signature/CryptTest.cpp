/*
 * Tests signing and verifying detached CMS signatures with certificates and keys taken from a file
 * store. It covers the structure of the produced signature and the message for each way the store,
 * certificate or key can be wrong. It also checks validity bounds shown in local time, certificate
 * fields and serial formatting, OpenSSL error text, key file permissions, key reuse within a
 * batch, and signer chain checks. CryptTest writes certificates and keys into the fixture's store
 * directory, and some cases move that directory with VESK_STORE_DIR. dialogs records what the
 * application-wide handler shows, so tests can count the messages a user sees.
 */
#include "signature/Crypt.h"
#include "core/Clock.h"

#include "core/Errors.h"
#include "core/Guard.h"
#include "tests/signature/Support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <openssl/cms.h>

#include <filesystem>

namespace {

using sigtest::Pki;

class CryptTest : public sigtest::Fixture {
public:
    // With withKey false only the certificate is stored, so a test can leave the key out or supply
    // one of its own.
    void put(const char* name, const testcerts::Issued& issued, bool withKey = true) {
        toStore(QString::fromLatin1(name), issued, withKey);
    }
    QString storePath(const char* file) const { return storeDir() + QLatin1Char('/') + QLatin1String(file); }
    // Writes issued's private key under the given file name in the store, so a test can pair one
    // certificate with another's key.
    void copyKey(const testcerts::Issued& issued, const char* file) {
        testcerts::writeKeyFile(storePath(file).toStdString(), issued.keyPem());
    }

protected:
    // The document repeats three times, so it spans several CRLF-terminated lines of non-ASCII
    // text.
    QByteArray text = QByteArray("<ЭМД>Текст документа</ЭМД>\r\n").repeated(3);
};

// The CMS the register expects: detached, GOST R 34.11-2012 (256) digest, the signer's
// certificate included, no signed or unsigned attributes.
void expectPlainDetachedCms(const QByteArray& signature, const testcerts::Issued& signer) {
    const auto* p = reinterpret_cast<const unsigned char*>(signature.constData());
    gost::CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, long(signature.size())));
    ASSERT_TRUE(cms);
    // d2i advances p past what it decoded, so p reaching the end of the buffer shows that nothing
    // trails the single value.
    EXPECT_EQ(p, reinterpret_cast<const unsigned char*>(signature.constData()) + signature.size())
        << "one DER value";
    EXPECT_EQ(CMS_is_detached(cms.get()), 1);
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    ASSERT_EQ(sk_CMS_SignerInfo_num(signers), 1);
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, 0);
    // A negative count is accepted as well as zero, so an absent attribute set also passes.
    EXPECT_LE(CMS_signed_get_attr_count(si), 0);
    EXPECT_LE(CMS_unsigned_get_attr_count(si), 0);
    X509_ALGOR* digest = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest, nullptr);
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, digest);
    char text[64] = "";
    OBJ_obj2txt(text, sizeof text, oid, 1);
    EXPECT_STREQ(text, "1.2.643.7.1.1.2.2");
    // CMS_get1_certs returns a new stack that the caller owns; the last line frees it together
    // with each certificate reference.
    STACK_OF(X509)* certs = CMS_get1_certs(cms.get());
    ASSERT_EQ(sk_X509_num(certs), 1);
    EXPECT_EQ(X509_cmp(sk_X509_value(certs, 0), signer.cert.get()), 0);
    sk_X509_pop_free(certs, X509_free);
}

// other is stored too, so SignPKCS7 has to find ivanov's certificate among several.
TEST_F(CryptTest, SignatureVerifiesWithOpenSslAndOurVerifier) {
    toStore(QStringLiteral("other"), Pki::get().other);
    toStore(QStringLiteral("ivanov"), Pki::get().ivanov);
    const QByteArray signature = SignPKCS7(text, sigtest::der(Pki::get().ivanov));
    expectPlainDetachedCms(signature, Pki::get().ivanov);
    EXPECT_TRUE(sigtest::opensslVerifies(signature, text));
    EXPECT_TRUE(sigtest::opensslVerifies(signature, text, true));
    EXPECT_TRUE(VerifyPKCS7(text, signature));
    // Changing one byte of the text must make both verifiers reject the signature, and neither
    // path may show a dialog.
    QByteArray changed = text;
    changed[5] = 'X';
    EXPECT_FALSE(VerifyPKCS7(changed, signature));
    EXPECT_FALSE(sigtest::opensslVerifies(signature, changed));
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

// Signing the empty text still gives a signature that both OpenSSL and VerifyPKCS7 accept.
TEST_F(CryptTest, PemCertificateInTheStoreAndEmptyText) {
    toStore(QStringLiteral("ivanov"), Pki::get().ivanov, true, true);
    const QByteArray signature = SignPKCS7(QByteArray(), sigtest::der(Pki::get().ivanov));
    EXPECT_TRUE(sigtest::opensslVerifies(signature, QByteArray()));
    EXPECT_TRUE(VerifyPKCS7(QByteArray(), signature));
}

// One store failure case. prepare changes the fixture's store, certificate gives the bytes passed
// to SignPKCS7, and name labels the test instance.
struct Failure {
    const char* name;
    std::function<void(CryptTest&)> prepare;
    std::function<QByteArray()> certificate;
    const char* message; // the whole message, or its beginning when it ends with '*'
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const Failure& f, std::ostream* os) {
    *os << f.name;
}

QByteArray ivanov() {
    return sigtest::der(Pki::get().ivanov);
}

// The certificate with day 99 in its end of validity: it still decodes.
QByteArray withUnreadableEnd(QByteArray der) {
    const QByteArray utcTime("\x17\x0d", 2);
    // Searches for the utcTime marker again, starting 15 bytes after its first occurrence. It then
    // overwrites two bytes six past that match, so the DER keeps its length.
    const qsizetype notAfter = der.indexOf(utcTime, der.indexOf(utcTime) + 15);
    return der.replace(notAfter + 6, 2, "99");
}

class CryptFailures : public CryptTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(CryptFailures, ReportsTheMessageAndSignsNothing) {
    const Failure& f = GetParam();
    f.prepare(*this);
    const QString message = sigtest::messageOf([&] { SignPKCS7(text, f.certificate()); });
    const QString expected = QString::fromUtf8(f.message);
    // A trailing '*' makes the expected text a prefix: the '*' is chopped off, and the message
    // only has to start with the rest. This is for messages that end in a varying code.
    if (expected.endsWith(QLatin1Char('*')))
        EXPECT_TRUE(message.startsWith(expected.chopped(1))) << message.toStdString();
    else
        EXPECT_EQ(message, expected);
}

void nothing(CryptTest&) {}

// The last lambda names each instance after its Failure's name.
INSTANTIATE_TEST_SUITE_P(
    Store, CryptFailures,
    ::testing::Values(
        Failure{"EmptyCertificate", nothing, [] { return QByteArray(); },
                "В функцию не передан файл сертификата!"},
        Failure{"NotACertificate", nothing, [] { return sigtest::readFixture("broken-certificate.cer"); },
                "Не удалось загрузить сертификат!"},
        Failure{"MissingStore", [](CryptTest&) { qputenv("VESK_STORE_DIR", "/nonexistent/VESK/MY"); }, ivanov,
                "Ошибка при открытии личного хранилища ключей \"MY\"!"},
        Failure{"StoreIsAFile",
                [](CryptTest&) {
                    // Pointing the store at an ordinary file gives the same message as a directory
                    // that does not exist.
                    qputenv("VESK_STORE_DIR",
                            QFile::encodeName(sigtest::fixturePath("broken-certificate.cer")));
                },
                ivanov, "Ошибка при открытии личного хранилища ключей \"MY\"!"},
        Failure{"NotInStore", [](CryptTest& t) { t.put("other", Pki::get().other); }, ivanov,
                "Сертификат не найден в личном хранилище ключей!"},
        Failure{"NoKeyFile", [](CryptTest& t) { t.put("ivanov", Pki::get().ivanov, false); }, ivanov,
                "Ошибка первого вызова CertGetCertificateContextProperty:\r\nНе найден закрытый ключ для "
                "сертификата!"},
        Failure{"KeyOfAnotherCertificate",
                [](CryptTest& t) {
                    // The key file has the certificate's base name but holds other's key, so the
                    // certificate is found and opening its key fails.
                    t.put("ivanov", Pki::get().ivanov, false);
                    t.copyKey(Pki::get().other, "ivanov.key");
                },
                ivanov, "Ошибка открытия контейнера \"ivanov.key\"! (0x*"},
        Failure{"BrokenKeyFile",
                [](CryptTest& t) {
                    t.put("ivanov", Pki::get().ivanov, false);
                    QFile::copy(sigtest::fixturePath("broken-key.key"), t.storePath("ivanov.key"));
                    // The copy is set to 0600 so the permission check passes, and the failure
                    // comes from decoding the broken key.
                    QFile::setPermissions(t.storePath("ivanov.key"), QFile::ReadOwner | QFile::WriteOwner);
                },
                ivanov, "Ошибка открытия контейнера \"ivanov.key\"! (0x*"},
        Failure{"BrokenFilesInTheStoreArePassedOver",
                [](CryptTest& t) {
                    // A broken .cer beside the good certificate is skipped, so the error is about
                    // the missing key, not the broken file.
                    QFile::copy(sigtest::fixturePath("broken-certificate.cer"), t.storePath("a.cer"));
                    t.put("ivanov", Pki::get().ivanov, false);
                },
                ivanov, "Ошибка первого вызова CertGetCertificateContextProperty:*"},
        // The store holds the very certificate of the user record, as it always must.
        Failure{"UnreadableValidity",
                [](CryptTest& t) {
                    // The damaged DER is written straight into the store, so the lookup finds the
                    // same bytes that SignPKCS7 receives and the failure comes from reading the
                    // end of validity.
                    QFile cer(t.storePath("ivanov.cer"));
                    ASSERT_TRUE(cer.open(QIODevice::WriteOnly));
                    cer.write(withUnreadableEnd(ivanov()));
                    t.copyKey(Pki::get().ivanov, "ivanov.key");
                },
                [] { return withUnreadableEnd(ivanov()); },
                "Не удалось прочитать срок действия сертификата!"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both bounds are inclusive: opening at the end moment or at the start moment succeeds. The
// messages show the bounds in local time, so an end at 12:00 UTC on 01.03.2024 appears as
// 15:00:00.
TEST_F(CryptTest, ValidityBoundsAreUtcMomentsShownInLocalTime) {
    // TZ is Europe/Moscow (UTC+3) in the tests.
    toStore(QStringLiteral("a"), Pki::get().expiresAt);
    toStore(QStringLiteral("b"), Pki::get().validFrom);
    // Returns the raised message, or "no exception" when opening succeeds; the fixed clock covers
    // just the open call.
    auto openAt = [](const testcerts::Issued& cert, const QDateTime& now) {
        return sigtest::messageOf([&] {
            QString owner;
            CertStorePtr store;
            ProviderPtr prov;
            CertContextPtr context;
            vesk::FixedClock clock(now);
            OpenStoreAndCertificateContext(sigtest::der(cert), owner, store, prov, context);
            EXPECT_TRUE(prov && context);
        });
    };
    const QDateTime end = Pki::expiresAtMoment();
    EXPECT_EQ(openAt(Pki::get().expiresAt, end), QStringLiteral("no exception"));
    EXPECT_EQ(openAt(Pki::get().expiresAt, end.addSecs(1)),
              QStringLiteral(
                  "Срок действия сертификата ЭП (с 01.03.2023 15:00:00 по 01.03.2024 15:00:00) уже истек!"));
    const QDateTime start = Pki::validFromMoment();
    EXPECT_EQ(openAt(Pki::get().validFrom, start), QStringLiteral("no exception"));
    // At 12:00 local time the certificate that starts at 10:00 UTC (13:00 local) is not valid yet.
    EXPECT_EQ(
        openAt(Pki::get().validFrom, start.addSecs(-3600)),
        QStringLiteral("Срок действия сертификата ЭП (с 01.01.2030 13:00:00 по 01.01.2031 13:00:00) еще не "
                       "наступил!"));
}

TEST_F(CryptTest, CertificateParameters) {
    QString owner, serial;
    QDateTime before, after;
    QStringList lines;
    // lines receives the subject fields as NAME=value text, which the checks below search.
    GetSertParams(sigtest::der(Pki::get().ivanov), owner, serial, before, after, &lines);
    EXPECT_EQ(owner, QStringLiteral("Иванов Иван Иванович"));
    EXPECT_TRUE(lines.contains(QStringLiteral("SNILS=11223344595")))
        << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("G=Иван Иванович")));
    // 16 bytes give 32 hex digits in eight groups of four, joined by seven blanks: 32 + 7 = 39.
    EXPECT_EQ(serial.size(), 39); // 16 bytes: eight groups of four digits
    EXPECT_EQ(serial, GetCertificateSerialNumber(sigtest::der(Pki::get().ivanov)));

    GetSertParams(sigtest::der(Pki::get().cnOnly), owner, serial, before, after);
    EXPECT_EQ(owner, QStringLiteral("Регистратура"));

    GetSertParams(sigtest::der(Pki::get().expiresAt), owner, serial, before, after);
    EXPECT_EQ(after, Pki::expiresAtMoment());
    EXPECT_EQ(after.timeSpec(), Qt::UTC);

    // A three-byte serial gives six digits grouped from the right: one group of four, led by a
    // group of two.
    EXPECT_EQ(GetCertificateSerialNumber(sigtest::der(Pki::get().shortSerial)), QStringLiteral("01 A2B3"));
    EXPECT_EQ(sigtest::messageOf(
                  [] { GetCertificateSerialNumber(sigtest::readFixture("broken-certificate.cer")); }),
              QStringLiteral("Не удалось загрузить сертификат!"));
}

TEST(ByteArrayToStr, GroupsOfFourDigitsFromTheLeastSignificantEnd) {
    struct Case {
        QByteArray bytes;
        const char* text;
    } cases[] = {
        {QByteArray::fromHex("0102030405"), "05 0403 0201"},
        {QByteArray::fromHex("0a0b0c"), "0C 0B0A"},
        {QByteArray::fromHex("0a0b"), "0B0A"},
        {QByteArray::fromHex("ff"), "FF"},
        {QByteArray(), ""},
        {QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"), "0F0E 0D0C 0B0A 0908 0706 0504 0302 0100"},
    };
    // Bytes are read from last to first and grouped in fours from the right. For example, 01 02 03
    // 04 05 becomes 0504030201, split as 05 0403 0201. A null pointer gives an empty string
    // whatever length is passed.
    for (const Case& c : cases)
        EXPECT_EQ(ByteArrayToStr(reinterpret_cast<const uchar*>(c.bytes.constData()), int(c.bytes.size())),
                  QString::fromLatin1(c.text));
    EXPECT_EQ(ByteArrayToStr(nullptr, 3), QString());
}

// A signing step that fails raises once, with every reason OpenSSL queued; the application-wide
// handler shows the one message (there used to be an error box of the signer's own before it).
TEST_F(CryptTest, FailedSigningShowsOneMessage) {
    toStore(QStringLiteral("ivanov"), Pki::get().ivanov);
    QString owner;
    CertStorePtr store;
    ProviderPtr key;
    CertContextPtr cert;
    // The context is opened normally and the key is then replaced, so signing fails inside OpenSSL
    // with a key mismatch.
    OpenStoreAndCertificateContext(ivanov(), owner, store, key, cert);
    key = gost::readPrivateKey(Pki::get().other.keyPem()); // not the certificate's key
    // guard runs the call and passes the raised error to the application-wide handler; the dialog
    // count shows that only that handler reports it.
    vesk::guard([&] { SignPKCS7OnProv(text, ivanov(), key, cert); });
    ASSERT_EQ(dialogs.shown().size(), 1) << dialogs.lastText().toStdString();
    const QString shown = dialogs.shown()[0].text;
    // The shown text is the message with an eight-digit hex code, then the queued OpenSSL reasons
    // joined by "; ", ending in a single period.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Ошибка при создании подписи PKCS7! \\(0x[0-9A-F]{8}\\)\r\n"
                                          "[^\r\n]*key values mismatch[^\r\n]*; [^\r\n]*[^.]\\.$"))
            .match(shown)
            .hasMatch())
        << shown.toStdString();
    EXPECT_EQ(ERR_peek_error(), 0UL) << "the queue is drained";
}

TEST_F(CryptTest, ErrorTextCarriesTheCodeAndTheReason) {
    const QRegularExpression format(
        QStringLiteral("^Ошибка при проверке подписи PKCS7! \\(0x[0-9A-F]{8}\\)\r\n.+\\.$"));
    // Verifying garbage raises a message in the same form: a code, then at least one reason line.
    const QString raised = sigtest::messageOf([] { VerifyPKCS7("text", "not a signature"); });
    EXPECT_TRUE(format.match(raised).hasMatch()) << raised.toStdString();

    // readCertificate on garbage queues OpenSSL errors without raising, so RaiseLastOSErrorIT has
    // reasons to report. With false it shows them in an Error dialog, and the test goes on.
    gost::readCertificate("garbage"); // leaves OpenSSL errors queued
    RaiseLastOSErrorIT(QStringLiteral("Ошибка освобождения контекста сертификата"), false);
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(dialogs.shown()[0].icon, vesk::Icon::Error);
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^Ошибка освобождения контекста сертификата! \\(0x[0-9A-F]{8}\\)\r\n"
                                   "[^\r\n]*[^.]\\.$"))
                    .match(dialogs.lastText())
                    .hasMatch())
        << dialogs.lastText().toStdString();
}

// A key that other users of the computer can read is refused, naming the file and the command
// that closes it; the same key with mode 0600 signs.
TEST_F(CryptTest, KeysOthersCanReadAreRefused) {
    // toStore writes the key with mode 0600. A read or write bit for the group or for others is
    // refused with a message that names the octal mode and a chmod command.
    toStore(QStringLiteral("ivanov"), Pki::get().ivanov);
    const QString key = storePath("ivanov.key");
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(key.toStdString()).permissions(), fs::perms::owner_read | fs::perms::owner_write)
        << "written 0600";
    const struct {
        QFile::Permissions extra;
        const char* mode;
    } open[] = {
        {QFile::ReadOther, "0604"},
        {QFile::ReadGroup, "0640"},
        {QFile::ReadGroup | QFile::ReadOther, "0644"},
        {QFile::WriteGroup, "0620"},
    };
    // Each mode is 0600 plus the extra bits; for example, ReadGroup gives 0640.
    for (const auto& o : open) {
        QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner | o.extra);
        EXPECT_EQ(
            sigtest::messageOf([&] { SignPKCS7(text, ivanov()); }),
            QStringLiteral("Закрытый ключ \"") + key +
                QStringLiteral("\" доступен другим пользователям компьютера (права ") +
                QLatin1String(o.mode) +
                QStringLiteral(") и не может использоваться для подписи!\r\nОставьте доступ к нему только "
                               "владельцу командой:\r\nchmod 600 ") +
                key)
            << o.mode;
    }
    // Back at 0600 the same key signs, and OpenSSL verifies the signature.
    QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(sigtest::opensslVerifies(SignPKCS7(text, ivanov()), text, true));
}

TEST_F(CryptTest, AKeyPathWithBlanksIsQuotedForTheShell) {
    // The folder name holds a blank and a single quote, which the shell command must survive.
    const QString folder = path(QStringLiteral("Мои ключи/it's MY"));
    QDir().mkpath(folder);
    qputenv("VESK_STORE_DIR", QFile::encodeName(folder));
    testcerts::writeToStore(folder.toStdString(), "ivanov", Pki::get().ivanov);
    // ReadOwner | ReadOther is mode 0404, which is enough to trigger the refusal.
    QFile::setPermissions(folder + QStringLiteral("/ivanov.key"), QFile::ReadOwner | QFile::ReadOther);
    // The path is wrapped in single quotes, and each embedded quote is written as '\'' so the
    // command can be pasted into a shell.
    EXPECT_TRUE(sigtest::messageOf([&] { SignPKCS7(text, ivanov()); })
                    .endsWith(QStringLiteral("chmod 600 '") + path(QStringLiteral("Мои ключи/it'\\''s MY")) +
                              QStringLiteral("/ivanov.key'")));
}

// Within a batch the key file is read and decoded once; outside one, for every signature.
TEST_F(CryptTest, ABatchReadsTheKeyOnce) {
    toStore(QStringLiteral("other"), Pki::get().other);
    toStore(QStringLiteral("ivanov"), Pki::get().ivanov);
    // StoreKeyReads counts key file reads; the lambda returns how many happened over the given
    // number of sign-and-verify rounds.
    auto readsFor = [&](int signatures) {
        const int before = StoreKeyReads();
        for (int i = 0; i < signatures; ++i)
            EXPECT_TRUE(VerifyPKCS7(text, SignPKCS7(text, ivanov())));
        return StoreKeyReads() - before;
    };
    // Without a batch every signature reads the key. An outer batch reads it once, a nested batch
    // adds no reads, and after the nested one ends the outer batch still holds the key.
    EXPECT_EQ(readsFor(3), 3);
    {
        RememberStoreKey batch;
        EXPECT_EQ(readsFor(3), 1);
        {
            RememberStoreKey nested;
            EXPECT_EQ(readsFor(2), 0);
        }
        EXPECT_EQ(readsFor(1), 0);
        // Permissions are still checked for every signature of the batch.
        QFile::setPermissions(storePath("ivanov.key"), QFile::ReadOwner | QFile::ReadOther);
        EXPECT_TRUE(sigtest::messageOf([&] { SignPKCS7(text, ivanov()); }).startsWith("Закрытый ключ"));
        // Restoring 0600 lets the remaining rounds sign.
        QFile::setPermissions(storePath("ivanov.key"), QFile::ReadOwner | QFile::WriteOwner);
    }
    EXPECT_EQ(readsFor(1), 1) << "the batch forgot the key";
}

// Verification names the signer's certificate; with a CA the chain is checked against it.
TEST_F(CryptTest, SignersAndTheirChain) {
    toStore(QStringLiteral("ivanov"), Pki::get().ivanov);
    const QByteArray signature = SignPKCS7(text, ivanov());
    // VerifyPKCS7Signers returns the certificates of the verified signers, and nothing when the
    // text does not match.
    const std::vector<gost::X509Ptr> signers = VerifyPKCS7Signers(text, signature);
    ASSERT_EQ(signers.size(), 1U);
    EXPECT_EQ(X509_cmp(signers[0].get(), Pki::get().ivanov.cert.get()), 0);
    EXPECT_TRUE(VerifyPKCS7Signers(text + "x", signature).empty());

    // CheckSignerChain returns an empty string when the chain verifies and the verification reason
    // as text otherwise. The CA loads from DER or PEM, and a CA that cannot be loaded raises an
    // error instead of returning.
    EXPECT_EQ(CheckSignerChain(signature, sigtest::der(Pki::get().ca)), QString());
    EXPECT_EQ(CheckSignerChain(signature, QByteArray::fromStdString(Pki::get().ca.pem())), QString());
    EXPECT_EQ(CheckSignerChain(signature, QByteArray::fromStdString(testcerts::makeCa("Другой УЦ").pem())),
              QStringLiteral("unable to get local issuer certificate"));
    // An authority of the same name did not sign the certificate either.
    EXPECT_EQ(CheckSignerChain(signature, QByteArray::fromStdString(testcerts::makeCa().pem())),
              QStringLiteral("certificate signature failure"));
    EXPECT_EQ(sigtest::messageOf([&] { CheckSignerChain(signature, "not a certificate"); }),
              QStringLiteral("Не удалось загрузить сертификат удостоверяющего центра!"));
}

} // namespace
