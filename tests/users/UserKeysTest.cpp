// The key controls of the user editor: a token certificate chosen from the connected software
// tokens, a key number typed by hand, a certificate file loaded and shown.

#include "core/Clock.h"
#include "core/Errors.h"
#include "core/Helpers.h"
#include "signature/Crypt.h"
#include "tests/common/Raised.h"
#include "tests/users/UsersFixture.h"
#include "tools/certs/TestCerts.h"
#include "users/UserEdit.h"

#include <QDir>
#include <QFile>

using namespace vesk::test;
using namespace vesk::users;

namespace {

// Converts to seconds since the epoch, the form the certificate options take.
std::time_t at(const QDateTime& t) {
    return std::time_t(t.toSecsSinceEpoch());
}

// Built once per process on first use and shared by every test. Both certificates come from one CA
// with the same subject and start time, and only their end differs, so one is valid at the tests'
// fixed clock and the other has expired.
struct Certs {
    testcerts::Issued valid, expired;
    static const Certs& get() {
        static const Certs certs = [] {
            Certs c;
            const testcerts::Issued ca = testcerts::makeCa();
            testcerts::Options o;
            o.subject = {"Петров", "Сергей", "Петров Сергей", "11223344595", "", "Больница 1"};
            o.notBefore = at(QDateTime(QDate(2023, 1, 1), QTime(0, 0), Qt::UTC));
            o.notAfter = at(QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));
            c.valid = testcerts::issue(ca, o);
            o.notAfter = at(QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC));
            c.expired = testcerts::issue(ca, o);
            return c;
        }();
        return certs;
    }
};

QByteArray bytes(const std::string& s) {
    // The size is passed explicitly so that bytes after a zero byte are kept, since DER content
    // can contain zeros.
    return QByteArray(s.data(), qsizetype(s.size()));
}

QString serial(const testcerts::Issued& issued) {
    return QString::fromStdString(issued.tokenSerial());
}

class UserKeys : public UsersFixture {
protected:
    void SetUp() override {
        UsersFixture::SetUp();
        QDir(temp.path()).mkpath(QStringLiteral("tokens"));
        // The PKCS#11 module is pointed at the soft-token folder, so each test sees only the
        // tokens it creates there. TearDown unsets both variables before the base fixture's
        // teardown.
        qputenv("VESK_SOFTTOKEN_DIR", tokensDir().toLocal8Bit());
        qputenv("VESK_PKCS11_MODULE", SOFTTOKEN_MODULE);
        // The editor is opened after the base SetUp because loading PETROV needs the database.
        petrov.emplace(QStringLiteral("PETROV"));
    }
    void TearDown() override {
        qunsetenv("VESK_SOFTTOKEN_DIR");
        qunsetenv("VESK_PKCS11_MODULE");
        UsersFixture::TearDown();
    }
    QString tokensDir() const { return temp.path() + QStringLiteral("/tokens"); }
    QString file(const QString& name, const QByteArray& content) {
        QFile f(temp.path() + QLatin1Char('/') + name);
        // A failed open is recorded without stopping the test, and the returned path is used
        // either way.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    }
    std::optional<UserEditor> petrov; // opened in SetUp, once the database is there
};

TEST_F(UserKeys, ChosenTokenCertificateBecomesTheKeyUnlessExpired) {
    const std::string token = testcerts::createToken(tokensDir().toStdString(), "token1", {});
    testcerts::addToToken(token, "valid", Certs::get().valid, false);
    testcerts::addToToken(token, "expired", Certs::get().expired, false);
    // The fixed clock falls after the expired certificate's end and before the valid one's, so
    // expiry is judged against this clock, not the real time.
    vesk::FixedClock clock(QDateTime(QDate(2025, 6, 1), QTime(9, 0)));

    // There are three answers for three calls: the expired serial is refused, the empty answer
    // cancels, and the valid serial becomes the key.
    forms.listAnswers = {serial(Certs::get().expired), QString(), serial(Certs::get().valid)};
    EXPECT_EQ(messageOrEmpty([&] { petrov->chooseTokenKey(); }),
              "Срок действия выбранного сертификата (" + serial(Certs::get().expired) + ") истек!");
    EXPECT_TRUE(petrov->rec.sert.isEmpty());
    petrov->chooseTokenKey(); // cancelled
    EXPECT_TRUE(petrov->rec.sert.isEmpty());
    petrov->chooseTokenKey();
    // The stored key is the token serial as UTF-8 text. It is shown as a key number, with no
    // certificate number.
    EXPECT_EQ(petrov->rec.sert, serial(Certs::get().valid).toUtf8());
    EXPECT_EQ(petrov->keyDisplay(), (KeyDisplay{serial(Certs::get().valid), {}}));

    ASSERT_EQ(forms.listShown.size(), 3);
    // Each shown list is recorded as caption, prompt and list text joined by " | ". Every serial
    // in the list text ends with CRLF.
    const QStringList parts = forms.listShown[0].split(QStringLiteral(" | "));
    EXPECT_EQ(parts[0], QStringLiteral("Выберите сертификат ЭП"));
    EXPECT_EQ(parts[1], QStringLiteral("Выберите ключ Рутокен ЭЦП 2.0"));
    EXPECT_TRUE(parts[2].contains(serial(Certs::get().valid) + "\r\n"));
    EXPECT_TRUE(parts[2].contains(serial(Certs::get().expired) + "\r\n"));
    // Every busy indicator raised during the choices is closed again, including after the refusal.
    EXPECT_EQ(dialogs.busyDepth(), 0);
    // Choosing a key changes only the editor's record; the database row is untouched until a save.
    EXPECT_EQ(column("PETROV", "cast(SERT as blob)"), QVariant()) << "nothing is written before OK";
}

TEST_F(UserKeys, TokenErrorsLeaveTheKeyUnchanged) {
    petrov->rec.sert = QByteArray("0a:0b");
    // With no token the first call is refused. After an empty token is created, the second call
    // finds no certificates. Neither call shows a list or touches the key.
    EXPECT_EQ(messageOrEmpty([&] { petrov->chooseTokenKey(); }),
              QStringLiteral("На этом компьютере не найдено ключей Рутокен ЭЦП 2.0!"));
    testcerts::createToken(tokensDir().toStdString(), "empty", {});
    EXPECT_EQ(messageOrEmpty([&] { petrov->chooseTokenKey(); }),
              QStringLiteral("На ключе не найдено подходящих сертификатов для подписи!"));
    EXPECT_TRUE(forms.listShown.isEmpty());
    EXPECT_EQ(petrov->rec.sert, QByteArray("0a:0b"));
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

TEST_F(UserKeys, TypedKeyNumberUpToSeventyCharacters) {
    const QString seventy(70, QLatin1Char('7'));
    struct Case {
        std::optional<QString> typed;
        QByteArray stored;
        QString message;
    } cases[] = {
        {seventy, seventy.toLatin1(), {}},
        {seventy + "1", seventy.toLatin1(), "Слишком длинный № для ключа Рутокен ЭЦП 2.0!"},
        {std::nullopt, seventy.toLatin1(), {}},
        {QStringLiteral("01 a2 b3"), QByteArray("01 a2 b3"), {}},
        {QString(), QByteArray(), {}}, // an empty number clears the key
    };
    // Each answer feeds one inputKeyNumber call, and the stored key carries over to the next case.
    // So 71 characters and a cancelled dialog both leave the 70 sevens in place.
    for (const Case& c : cases) {
        dialogs.answerInput(c.typed);
        EXPECT_EQ(messageOrEmpty([&] { petrov->inputKeyNumber(); }), c.message);
        EXPECT_EQ(petrov->rec.sert, c.stored);
    }
    EXPECT_EQ(dialogs.inputPrompts().first(),
              QStringLiteral("№ ключа Рутокен ЭЦП 2.0 | Введите № ключа Рутокен ЭЦП 2.0:"));
    petrov->rec.sert = seventy.toLatin1();
    EXPECT_EQ(petrov->keyDisplay(), (KeyDisplay{seventy, {}}));
    // Saved as typed: the token signer reads it back as the key number.
    petrov->save([] { return QString(); });
    EXPECT_EQ(column("PETROV", "cast(SERT as blob)").toByteArray(), seventy.toLatin1());
}

TEST_F(UserKeys, CertificateFilesAreStoredAsDerOrRefused) {
    const QByteArray der = bytes(Certs::get().valid.der());
    // This serial number is what the display shows in its second part for a DER key.
    const QString number = GetCertificateSerialNumber(der);
    dialogs.answerFile(file(QStringLiteral("der.cer"), der));
    petrov->loadCertificate();
    EXPECT_EQ(petrov->rec.sert, der);
    EXPECT_EQ(petrov->keyDisplay(), (KeyDisplay{{}, number}));

    // PEM is stored as the DER bytes it holds: the store signer takes DER.
    petrov->rec.sert.clear();
    dialogs.answerFile(file(QStringLiteral("pem.cer"), bytes(Certs::get().valid.pem())));
    petrov->loadCertificate();
    // The PEM file's body is stored as the same DER bytes as the first file.
    EXPECT_EQ(petrov->rec.sert, der);

    petrov->rec.sert = QByteArray("0a:0b");
    const QStringList refused = {
        sourcePath(QStringLiteral("tests/users/broken-not-a-certificate.cer")),
        sourcePath(QStringLiteral("tests/users/broken-pem-body.cer")),
        sourcePath(QStringLiteral("tests/signature/broken-certificate.cer")),
        file(QStringLiteral("truncated.cer"), der.left(der.size() - 10)),
        file(QStringLiteral("trailing.cer"), der + "junk"),
        file(QStringLiteral("empty.cer"), QByteArray()),
    };
    // Each refused file gives the same message naming its path and leaves the earlier key "0a:0b"
    // in place. This includes a DER cut short and a DER with bytes after it.
    for (const QString& path : refused) {
        dialogs.answerFile(path);
        EXPECT_EQ(messageOrEmpty([&] { petrov->loadCertificate(); }),
                  "Файл \"" + path +
                      "\" не является сертификатом X.509 (ожидается файл .cer в кодировке DER или PEM). "
                      "Сертификат не изменен.")
            << path.toStdString();
        EXPECT_EQ(petrov->rec.sert, QByteArray("0a:0b"));
    }
    dialogs.answerFile(QString()); // cancelled
    petrov->loadCertificate();
    EXPECT_EQ(petrov->rec.sert, QByteArray("0a:0b"));
    // The 70 typed sevens are shown as a key number, but 71 bytes are taken as a certificate and,
    // being unreadable, are shown with a note. An empty key shows nothing.
    EXPECT_EQ(KeyDisplayOf(QByteArray(71, 'x')), (KeyDisplay{{}, "(не удается прочитать сертификат)"}));
    EXPECT_EQ(KeyDisplayOf({}), KeyDisplay{});
}

TEST_F(UserKeys, ShownCertificateIsWrittenToThePrivateFolderAndOpened) {
    // With no key, or only a key number, there is no certificate to show: an information message
    // appears, and no file is written or opened.
    for (const QByteArray& key : {QByteArray(), QByteArray("0a:0b")}) {
        petrov->rec.sert = key;
        petrov->showCertificate();
        EXPECT_EQ(dialogs.lastText(), QStringLiteral("У сотрудника не указан сертификат ЭП КриптоПро."));
        EXPECT_EQ(dialogs.shown().last().caption, QStringLiteral("Информация"));
        EXPECT_EQ(dialogs.shown().last().icon, vesk::Icon::Information);
    }
    EXPECT_TRUE(dialogs.opened().isEmpty());
    EXPECT_TRUE(QDir(vesk::tempFolder()).entryList(QDir::Files).isEmpty()) << "no file for a key number";

    petrov->rec.sert = bytes(Certs::get().valid.der());
    petrov->showCertificate();
    // Showing the certificate twice writes two files. The second gets "-0" before the extension,
    // so the first file is not overwritten.
    petrov->showCertificate();
    ASSERT_EQ(dialogs.opened().size(), 2);
    EXPECT_EQ(dialogs.opened()[0], vesk::tempFolder() + QStringLiteral("Certificat.cer"));
    EXPECT_EQ(dialogs.opened()[1], vesk::tempFolder() + QStringLiteral("Certificat-0.cer"));
    QFile written(dialogs.opened()[1]);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), petrov->rec.sert);
    // The private folder allows no reading by group or others.
    EXPECT_EQ(QFileInfo(vesk::tempFolder()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFile::Permissions());
}

} // namespace
