/*
 * Builds the run's shared test certificates and the sigtest helpers: byte conversions, fixture
 * paths, an openssl-based verifier and the Fixture. Fixture points the code under test at a fresh
 * temporary store, token folder and call trace through environment variables. SetUp must run
 * before any signing so that these variables and the local time zone are in place; TearDown clears
 * them and the remembered PIN again.
 */
#include "tests/signature/Support.h"

#include "core/DM1.h"
#include "core/Errors.h"
#include "core/LoginState.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimeZone>

#include <ctime>

namespace sigtest {

namespace {

// Whole seconds since the epoch, the form Options takes for validity bounds.
std::time_t at(const QDateTime& t) {
    return std::time_t(t.toSecsSinceEpoch());
}

// Every person gets the same SNILS and hospital. An empty serial and zero bounds are passed on to
// testcerts::issue unchanged.
testcerts::Issued person(const testcerts::Issued& ca, const std::string& sn, const std::string& g,
                         const std::string& serial = {}, std::time_t from = 0, std::time_t to = 0) {
    testcerts::Options o;
    o.subject = {sn, g, sn + " " + g, "11223344595", "", "Тестовая больница"};
    o.serialHex = serial;
    o.notBefore = from;
    o.notAfter = to;
    return testcerts::issue(ca, o);
}

// expiresAt is valid for the year ending at expiresAtMoment and validFrom for the year starting at
// validFromMoment, so a clock can be set one second either side of a boundary.
Pki make() {
    Pki p;
    p.ca = testcerts::makeCa();
    p.ivanov = person(p.ca, "Иванов", "Иван Иванович");
    testcerts::Options cn;
    cn.subject.commonName = "Регистратура";
    p.cnOnly = testcerts::issue(p.ca, cn);
    p.other = person(p.ca, "Петрова", "Мария Андреевна");
    testcerts::Options org;
    org.subject = {"", "", "Тестовая больница", "", "1027700132195", "Тестовая больница"};
    p.organisation = testcerts::issue(p.ca, org);
    p.shortSerial = person(p.ca, "Сидоров", "Петр", "01a2b3");
    p.expiresAt = person(p.ca, "Козлов", "Олег", {}, at(Pki::expiresAtMoment().addYears(-1)),
                         at(Pki::expiresAtMoment()));
    p.validFrom = person(p.ca, "Орлова", "Анна", {}, at(Pki::validFromMoment()),
                         at(Pki::validFromMoment().addYears(1)));
    return p;
}

} // namespace

const Pki& Pki::get() {
    // A function-local static, so make() and its GOST key generation run only on the first call.
    static const Pki pki = make();
    return pki;
}

QDateTime Pki::expiresAtMoment() {
    return QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
}
QDateTime Pki::validFromMoment() {
    // 10:00 UTC is 13:00 in the fixture's Europe/Moscow zone, the time the validity messages show.
    return QDateTime(QDate(2030, 1, 1), QTime(10, 0), Qt::UTC);
}

QByteArray der(const testcerts::Issued& issued) {
    const std::string bytes = issued.der();
    // The explicit size keeps any zero bytes inside the DER.
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

QString fixturePath(const char* name) {
    return QStringLiteral(VESK_SOURCE_DIR "/tests/signature/") + QLatin1String(name);
}

QByteArray readFixture(const char* name) {
    QFile f(fixturePath(name));
    // A missing fixture fails the test, but readAll's result is still returned so the caller goes
    // on.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

QByteArray serialOf(const testcerts::Issued& issued) {
    return QByteArray::fromStdString(issued.tokenSerial());
}

bool opensslVerifies(const QByteArray& signature, const QByteArray& content, bool trustCa) {
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    QStringList args{QStringLiteral("cms"),
                     QStringLiteral("-verify"),
                     QStringLiteral("-engine"),
                     QStringLiteral("gost"),
                     QStringLiteral("-inform"),
                     QStringLiteral("DER"),
                     QStringLiteral("-in"),
                     write(QStringLiteral("sig.der"), signature),
                     QStringLiteral("-binary"),
                     QStringLiteral("-content"),
                     write(QStringLiteral("text"), content),
                     QStringLiteral("-out"),
                     QStringLiteral("/dev/null")};
    // With the CA and any purpose the chain is verified too; -noverify checks only the signature
    // over the content.
    if (trustCa)
        args << QStringLiteral("-CAfile")
             << write(QStringLiteral("ca.pem"), QByteArray::fromStdString(Pki::get().ca.pem()))
             << QStringLiteral("-purpose") << QStringLiteral("any");
    else
        args << QStringLiteral("-noverify");
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    p.waitForFinished(60000);
    // True only for a normal exit with code 0.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void Fixture::SetUp() {
    // Local time is UTC+3 here whatever the machine says, so that UTC and local moments differ.
    qputenv("TZ", "Europe/Moscow");
    // tzset makes the C library reread TZ; setting the variable alone does not.
    tzset();
    ASSERT_TRUE(dir_.isValid());
    QDir(dir_.path()).mkpath(QStringLiteral("MY"));
    QDir(dir_.path()).mkpath(QStringLiteral("tokens"));
    qputenv("VESK_STORE_DIR", storeDir().toLocal8Bit());
    qputenv("VESK_SOFTTOKEN_DIR", tokensDir().toLocal8Bit());
    qputenv("VESK_PKCS11_MODULE", SOFTTOKEN_MODULE);
    qputenv("VESK_SOFTTOKEN_TRACE", tracePath().toLocal8Bit());
    // Cleared so that a failure injected by an earlier test cannot carry over.
    qunsetenv("VESK_SOFTTOKEN_FAIL");
    // A PIN remembered from an earlier test would skip the prompt.
    vesk::login().pSERT_Password.clear();
}

void Fixture::TearDown() {
    for (const char* name : {"VESK_STORE_DIR", "VESK_SOFTTOKEN_DIR", "VESK_PKCS11_MODULE",
                             "VESK_SOFTTOKEN_TRACE", "VESK_SOFTTOKEN_FAIL", "VESK_SOFTTOKEN_INFO_WITHOUT"})
        qunsetenv(name);
    vesk::login().pSERT_Password.clear();
}

QStringList Fixture::trace() const {
    QFile f(tracePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void Fixture::toStore(const QString& name, const testcerts::Issued& issued, bool withKey, bool pem) {
    testcerts::writeToStore(storeDir().toStdString(), name.toStdString(), issued, withKey, pem);
}

QString Fixture::makeToken(const QString& folder, const testcerts::TokenSetup& setup) {
    return QString::fromStdString(
        testcerts::createToken(tokensDir().toStdString(), folder.toStdString(), setup));
}

void Fixture::toToken(const QString& token, const QString& name, const testcerts::Issued& issued,
                      bool withKey) {
    testcerts::addToToken(token.toStdString(), name.toStdString(), issued, withKey);
}

} // namespace sigtest
