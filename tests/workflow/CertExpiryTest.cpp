// The early warning before the user's certificate ends: a store certificate and a token key that
// end on 15.06.2030 at 12:00 UTC, seen with the clock moved; once a day per user; a missing token
// is no error; the number of days is a configuration value.

#include "users/CertExpiry.h"
#include "core/Config.h"
#include "core/LoginState.h"
#include "tests/workflow/WorkflowFixture.h"

#include <QDir>

using namespace wf;

namespace {

// The certificate ends at 12:00 UTC. The at() moments below are local times with no time spec.
const QDateTime End(QDate(2030, 6, 15), QTime(12, 0), Qt::UTC);

// Issued once per process by the static local's initialiser, from the test CA, with notAfter set
// to End in seconds since the epoch.
const testcerts::Issued& ending() {
    static const testcerts::Issued issued = [] {
        testcerts::Options o{{"Сидоров", "Петр", "Сидоров Петр", "33333333367", "", "Больница"}};
        o.notAfter = End.toSecsSinceEpoch();
        return testcerts::issue(Pki::get().ca, o);
    }();
    return issued;
}

class CertExpiryTest : public WorkflowTest {
public:
    CertExpiryTest() {
        // Each test gets the same certificate in its own token directory under the label "ending".
        testcerts::addToToken(dir.filePath("tokens/token1").toStdString(), "ending", ending());
    }
    // Each case its own user: the day of the last warning is remembered per user.
    void loginWith(const QByteArray& credential, const QString& user) {
        // The doctor login is overridden with the chosen user and credential, which is what
        // WarnCertificateExpiry reads.
        login(Who::Doctor);
        vesk::login().pUser = user;
        vesk::login().pSERT = credential;
    }
    // The text of each dialog shown, in order; an empty list means no warning.
    QStringList warnings() const {
        QStringList out;
        for (const auto& shown : dialogs.shown())
            out << shown.text;
        return out;
    }
    static QDateTime at(int month, int day, int hour) {
        // The date is always 2030 and the time is a whole hour in local time.
        return QDateTime(QDate(2030, month, day), QTime(hour, 0));
    }

    const QByteArray store = der(ending());
    const QByteArray token = keyNumber(ending());
};

// Each moment is tried with both the store DER and the token key number. With 30 days as the
// default, 16.05 gives 30 days and a warning, and 15.05 gives 31 days and none.
TEST_F(CertExpiryTest, WarnsWithinTheDaysBeforeTheEndForStoreAndToken) {
    const QString text = "Срок действия сертификата ЭП истекает 15.06.2030 (через %1 дн.)";
    const struct {
        QDateTime now;
        QString expected;
    } cases[] = {
        {at(5, 15, 9), ""}, // 31 days
        {at(5, 16, 9), text.arg(30)}, {at(6, 5, 9), text.arg(10)},
        {at(6, 15, 10), text.arg(0)}, // 15:00 in Moscow is the end
        {at(6, 15, 16), ""},          // ended: signing says so
    };
    // The counter names a fresh user for each of the 5×2 runs, so the once-a-day memory never
    // hides a warning.
    int user = 0;
    for (const auto& c : cases)
        for (const QByteArray& credential : {store, token}) {
            dialogs.clear();
            // The fixed clock lasts only for this iteration.
            const vesk::FixedClock clock(c.now);
            loginWith(credential, QString("U%1").arg(++user));
            WarnCertificateExpiry();
            EXPECT_EQ(warnings(), c.expected.isEmpty() ? QStringList() : QStringList{c.expected})
                << c.now.toString().toStdString() << (credential == store ? " store" : " token");
            for (const auto& shown : dialogs.shown()) {
                EXPECT_EQ(shown.caption, "Сообщение");
                EXPECT_EQ(shown.icon, vesk::Icon::Warning);
            }
        }
}

// Warnings are kept once a day per user. DAILY is warned at 9:00 on 1 June and not again at 17:00.
// OTHER is still warned at 17:00. DAILY is warned again on 2 June at 8:00 but not at 9:00. Its
// stored date is then 2030-06-02.
TEST_F(CertExpiryTest, OnceADayForEachUser) {
    auto warnedOn = [&](const QDateTime& now, const QString& user) {
        dialogs.clear();
        const vesk::FixedClock clock(now);
        loginWith(store, user);
        WarnCertificateExpiry();
        return dialogs.shown().size();
    };
    EXPECT_EQ(warnedOn(at(6, 1, 9), "DAILY"), 1);
    EXPECT_EQ(warnedOn(at(6, 1, 17), "DAILY"), 0);
    EXPECT_EQ(warnedOn(at(6, 1, 17), "OTHER"), 1);
    EXPECT_EQ(warnedOn(at(6, 2, 8), "DAILY"), 1);
    EXPECT_EQ(warnedOn(at(6, 2, 9), "DAILY"), 0);
    EXPECT_EQ(ReadReg("Certificate Warning", "DAILY", {}), "2030-06-02");
}

TEST_F(CertExpiryTest, AMissingTokenIsNoErrorAndNotRemembered) {
    // All runs here happen on 5 June, ten days before the end, inside the default 30 days.
    const vesk::FixedClock clock(at(6, 5, 9));
    QDir().mkpath(dir.filePath("no-tokens"));
    const struct {
        const char* name;
        const char* variable;
        QByteArray value;
    } missing[] = {{"no token", "VESK_SOFTTOKEN_DIR", QFile::encodeName(dir.filePath("no-tokens"))},
                   {"no library", "VESK_PKCS11_MODULE", QFile::encodeName(dir.filePath("none.so"))}};
    for (const auto& m : missing) {
        const QByteArray before = qgetenv(m.variable);
        qputenv(m.variable, m.value);
        loginWith(token, "NOTOKEN");
        EXPECT_NO_THROW(WarnCertificateExpiry()) << m.name;
        EXPECT_TRUE(dialogs.shown().isEmpty()) << m.name;
        // An empty entry shows that the day was not stored, which is why the later call with the
        // same user on the same day still warns.
        EXPECT_EQ(ReadReg("Certificate Warning", "NOTOKEN", {}), "") << m.name;
        qputenv(m.variable, before);
    }
    // The token plugged in the same day: the warning comes.
    WarnCertificateExpiry();
    // The variables are back to the fixture's values and the user is still NOTOKEN, so the key is
    // found.
    EXPECT_EQ(dialogs.shown().size(), 1);
    // No credential at all: nothing to warn of.
    dialogs.clear();
    // An empty credential gives no dialog even on a day inside the warning window.
    loginWith({}, "NOCERT");
    WarnCertificateExpiry();
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(CertExpiryTest, TheNumberOfDaysIsAConfigurationValue) {
    vesk::setProgramPath(dir.filePath("vesk"));
    const struct {
        const char* value;
        int days;
    } cases[] = {{"5", 5}, {"0", 0}, {"", 30}, {"десять", 30}, {"-3", 30}, {" 45 ", 45}};
    for (const auto& c : cases) {
        WriteRegIni({}, "CertWarnDays", c.value);
        EXPECT_EQ(CertWarnDays(), c.days) << c.value;
    }
    WriteRegIni({}, "CertWarnDays", "5");
    int user = 0;
    // With 5 days, 5 June is 10 days before the end and gives no warning, while 10 June is 5 days
    // before and gives one.
    for (const auto& [day, warned] : {std::pair{5, false}, std::pair{10, true}}) {
        dialogs.clear();
        const vesk::FixedClock clock(at(6, day, 9));
        loginWith(store, QString("DAYS%1").arg(++user));
        WarnCertificateExpiry();
        EXPECT_EQ(dialogs.shown().size(), warned ? 1 : 0) << "on 2030-06-" << day;
    }
    // An empty program path is restored so that later tests do not use this directory.
    vesk::setProgramPath({});
}

} // namespace
