/*
 * Exercises the certificate checks against a software token and a test database. It covers reading
 * a key's end of validity and comparing it with a fixed clock, checking the logged-in user's
 * organisation certificate, parsing the token's Not After text, and validating SNILS check digits.
 * Before each test the fixture connects its own data module to a fresh database inside a
 * transaction, points the global DM at it, and writes three certificates onto a token. TearDown
 * clears DM and the login state, so one test's user settings do not reach the next. Errors are
 * compared as the message text that sigtest::messageOf returns for a call.
 */
#include "signature/CertChecks.h"

#include "core/Clock.h"
#include "core/DM1.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "signature/CertText.h"
#include "tests/common/TestDb.h"
#include "tests/signature/Support.h"

namespace {

using sigtest::Pki;

// The clock object lives only inside this function, so the chosen moment covers this one check and
// no later call.
void checkNotAfterAt(const QString& key, const QDateTime& now) {
    vesk::FixedClock clock(now);
    CheckSertNotAfter(key);
}

// The token checks leave the data module's query alone.
class CertChecksTest : public sigtest::Fixture {
protected:
    // The connection and the transaction are ready before DM is pointed at the local module, so
    // any check that reaches for DM finds an open database. The user starts with the organisation
    // right granted.
    void SetUp() override {
        Fixture::SetUp();
        dm.Database.setDatabaseName(db.path());
        dm.Database.setUserName(vesk::test::TestDb::User);
        dm.Database.setPassword(vesk::test::TestDb::Password);
        dm.Database.connect();
        dm.Transaction.start();
        DM = &dm;
        const QString token = makeToken(QStringLiteral("token1"));
        toToken(token, QStringLiteral("expires"), Pki::get().expiresAt);
        toToken(token, QStringLiteral("ivanov"), Pki::get().ivanov);
        toToken(token, QStringLiteral("organisation"), Pki::get().organisation);
        vesk::login().pSIGN_ORGANIZATION = true;
    }
    // DM is cleared before the base teardown so no later code reaches the module that is destroyed
    // with the fixture. ClearLoginState resets values that tests change, such as pSERT and
    // pSIGN_ORGANIZATION.
    void TearDown() override {
        DM = nullptr;
        ClearLoginState();
        Fixture::TearDown();
    }
    // Key numbers are certificate serials as text; serialOf gives bytes, and they are read as
    // Latin-1.
    static QString number(const testcerts::Issued& issued) {
        return QString::fromLatin1(sigtest::serialOf(issued));
    }

    vesk::test::TestDb db;
    TDM dm;
};

TEST_F(CertChecksTest, EndOfValidityIsTheUtcMomentOfTheCertificate) {
    const QString key = number(Pki::get().expiresAt);
    const QDateTime end = GetSertNotAfter(key);
    EXPECT_EQ(end, Pki::expiresAtMoment());
    EXPECT_EQ(end.timeSpec(), Qt::UTC);
    // The check passes at exactly the end moment and fails one second later, so the end of
    // validity itself still counts as valid.
    EXPECT_NO_THROW(checkNotAfterAt(key, Pki::expiresAtMoment()));
    EXPECT_EQ(sigtest::messageOf([&] { checkNotAfterAt(key, Pki::expiresAtMoment().addSecs(1)); }),
              QStringLiteral("Срок действия вашего сертификата (") + key + QStringLiteral(") истек!"));
    // Local 14:00 at UTC+3 is 11:00 UTC, before the end at 12:00 UTC.
    EXPECT_NO_THROW(checkNotAfterAt(key, QDateTime(QDate(2024, 3, 1), QTime(14, 0), Qt::LocalTime)));
    EXPECT_NO_THROW(CheckSertNotAfter(number(Pki::get().ivanov)));
    EXPECT_FALSE(DM->qWork.active());
}

// A batch asks the token once per key, keeps comparing the time for every document, and forgets
// what it read when it ends.
TEST_F(CertChecksTest, BatchReadsTheEndOfValidityOnceAndStillComparesTheTime) {
    const QString key = number(Pki::get().expiresAt);
    const QString expired =
        QStringLiteral("Срок действия вашего сертификата (") + key + QStringLiteral(") истек!");
    {
        // While this object lives, the first check for key reads the end of validity from the
        // token and keeps it; later checks for the same key use the kept value.
        RememberNotAfter batch;
        EXPECT_NO_THROW(checkNotAfterAt(key, Pki::expiresAtMoment()));
        // The token is made to fail, yet the kept value still lets key pass at the end moment and
        // fail one second after it.
        qputenv("VESK_SOFTTOKEN_FAIL", "C_GetSlotList=0xE0"); // the token is pulled out
        EXPECT_NO_THROW(checkNotAfterAt(key, Pki::expiresAtMoment()));
        EXPECT_EQ(sigtest::messageOf([&] { checkNotAfterAt(key, Pki::expiresAtMoment().addSecs(1)); }),
                  expired);
        // A key the batch has not read yet still goes to the token, and a failure is not kept.
        const QString other = number(Pki::get().ivanov);
        EXPECT_TRUE(sigtest::messageOf([&] { CheckSertNotAfter(other); }).contains("CKR_TOKEN_NOT_PRESENT"));
        qunsetenv("VESK_SOFTTOKEN_FAIL");
        EXPECT_NO_THROW(CheckSertNotAfter(other));
    }
    // The batch object is destroyed by now and its value with it, so the moment that passed inside
    // the batch now raises the token's error.
    qputenv("VESK_SOFTTOKEN_FAIL", "C_GetSlotList=0xE0");
    EXPECT_TRUE(sigtest::messageOf([&] {
                    checkNotAfterAt(key, Pki::expiresAtMoment());
                }).contains("CKR_TOKEN_NOT_PRESENT"));
}

TEST_F(CertChecksTest, UnknownKeyNumber) {
    EXPECT_EQ(sigtest::messageOf([] { GetSertNotAfter(QStringLiteral("99:99")); }),
              QStringLiteral("Сертификат \"99:99\" не найден!"));
}

// pSERT holds the serial of the user's certificate; with the organisation certificate and the
// right granted, the check raises nothing.
TEST_F(CertChecksTest, OrganisationCertificate) {
    vesk::login().pSERT = sigtest::serialOf(Pki::get().organisation);
    EXPECT_NO_THROW(CheckOrgSertificate());

    struct Case {
        QByteArray sert;
        const char* right;
        QString message;
    } cases[] = {
        {sigtest::serialOf(Pki::get().ivanov), "+",
         QStringLiteral(
             "Невозможно подписать документ подписью организации, так как в вашем сертификате не найден "
             "ОГРН организации!")},
        {QByteArray(), "+", QStringLiteral("Для этого пользователя не указан сертификат!")},
        {sigtest::serialOf(Pki::get().organisation), "",
         QStringLiteral("У вас нет прав на подпись ЭП организации и отправку в ВЕСК!")},
        {"99:99", "+", QStringLiteral("Ключ с сертификатом 99:99 не найден!")},
    };
    // Each case sets both pSERT and the right, so no case depends on what the previous one left
    // behind. The text "+" grants the right, and the empty text turns it off, as the third message
    // shows.
    for (const Case& c : cases) {
        vesk::login().pSERT = c.sert;
        vesk::login().pSIGN_ORGANIZATION = vesk::isRight(QString::fromLatin1(c.right));
        EXPECT_EQ(sigtest::messageOf([] { CheckOrgSertificate(); }), c.message);
    }
}

// The token writes the end of validity as "Mar  1 12:00:00 2024 GMT"; the ways it may vary that
// still name one moment are read, anything else is refused with a message.
TEST(CertificateNotAfter, ReadsTheTokensTextOrRefusesIt) {
    const QString unreadable = QStringLiteral("Не удалось прочитать срок действия сертификата!");
    const QDateTime noon(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
    // Accepted forms include single or double blanks before the day, a zero-padded day, any letter
    // case, full month names, missing seconds, fractional seconds, a missing zone or UTC, and text
    // after the line. Refused forms include out-of-range hours, minutes or days, unknown or
    // two-letter months, reordered fields, signed numbers, a five-digit year and a missing year.
    struct Case {
        const char* text;
        QDateTime moment;
        QString message;
    } cases[] = {
        {"Mar  1 12:00:00 2024 GMT", noon, {}},
        {"Mar 1 12:00:00 2024", noon, {}},
        {"mar 01 12:00:00 2024 GMT", noon, {}},
        {"March 1 12:00 2024 UTC", noon, {}},
        {"Mar 1 12:00:00 2024 GMT\n  Subject: CN=x", noon, {}},
        {"Mar 1 1:2:3.5 2024 GMT", QDateTime(QDate(2024, 3, 1), QTime(1, 2, 3, 500), Qt::UTC), {}},
        {"Dec 31 23:59:59 9999 GMT", QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC), {}},
        {"", {}, QStringLiteral("В вашем сертификате пустая секция \"Not After\"!")},
        {" GMT", {}, QStringLiteral("В вашем сертификате пустая секция \"Not After\"!")},
        {"Mar 1 24:00:00 2024 GMT", {}, unreadable},
        {"Feb 30 12:00:00 2024 GMT", {}, unreadable},
        {"Ma 1 12:00:00 2024 GMT", {}, unreadable},
        {"Foo 1 12:00:00 2024 GMT", {}, unreadable},
        {"1 Mar 12:00:00 2024 GMT", {}, unreadable},
        {"Mar 1 12 2024 GMT", {}, unreadable},
        {"Mar 1 12:60:00 2024 GMT", {}, unreadable},
        {"Mar -1 12:00:00 2024 GMT", {}, unreadable},
        {"Mar 1 12:00:00 +2024 GMT", {}, unreadable},
        {"Mar 1 12:00:00 99999 GMT", {}, unreadable},
        {"Mar 1 12:00:00 GMT", {}, unreadable},
    };
    // Each text follows other certificate lines as "Not After : <text>", so the parser has to find
    // the section among them. Accepted cases must also come back in UTC.
    for (const Case& c : cases) {
        const QString info =
            QStringLiteral("Serial Number:\n    01\nNot After : ") + QString::fromUtf8(c.text);
        if (c.message.isEmpty()) {
            EXPECT_EQ(certificateNotAfter(info), c.moment) << c.text;
            EXPECT_EQ(certificateNotAfter(info).timeSpec(), Qt::UTC) << c.text;
        } else {
            EXPECT_EQ(sigtest::messageOf([&] { certificateNotAfter(info); }), c.message) << c.text;
        }
    }
    // With no Not After line at all, the message differs from the one for an empty section.
    EXPECT_EQ(
        sigtest::messageOf([] { certificateNotAfter(QStringLiteral("Not Before: Mar 1 12:00:00 2024")); }),
        QStringLiteral("В сертификате не найдена секция \"Not After\"!"));
}

// The dashed form and the bare eleven digits of one number both pass, and changing any one digit
// fails. An empty text and text with no digits pass, while ten or twelve digits fail.
TEST(CheckPFCertificate, CheckDigits) {
    struct Case {
        const char* snils;
        bool ok;
    } cases[] = {
        {"112-233-445 95", true},
        {"11223344595", true},
        {"212-233-445 95", false},
        {"112-233-446 95", false},
        {"", true},
        {"СНИЛС", true},
        {"1122334459", false},
        {"112233445950", false},
        {"920-000-003 00", true}, // sum 100 -> 00
        {"920-000-004 00", true}, // sum 101 -> 00
        {"920-000-005 01", true}, // sum 102 -> 01
        {"920-000-005 02", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckPFCertificate(QString::fromUtf8(c.snils)), c.ok) << c.snils;
}

} // namespace
