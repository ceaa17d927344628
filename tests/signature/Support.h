#pragma once

// What the signature tests share: one set of test certificates per run, temporary stores and
// software tokens pointed to by the environment, and the external verifier.

#include "core/Errors.h"
#include "tests/common/Raised.h"
#include "tests/common/ScriptedDialogs.h"
#include "tools/certs/TestCerts.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Readable failure output for texts.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace sigtest {

// The certificates of the run, made once (GOST key generation takes a moment).
struct Pki {
    testcerts::Issued ca, ivanov, cnOnly, other, organisation, shortSerial, expiresAt, validFrom;
    static const Pki& get();
    static QDateTime expiresAtMoment(); // 2024-03-01 12:00:00 UTC
    static QDateTime validFromMoment(); // 2030-01-01 10:00:00 UTC
};

QByteArray der(const testcerts::Issued& issued);
QString fixturePath(const char* name);
QByteArray readFixture(const char* name);
QByteArray serialOf(const testcerts::Issued& issued);

// `openssl cms -verify` with the GOST engine; with the CA as trust anchor when asked.
bool opensslVerifies(const QByteArray& signature, const QByteArray& content, bool trustCa = false);

// Dialogs that also record the initial text and the masking of input prompts.
class Dialogs : public vesk::test::ScriptedDialogs {
public:
    std::optional<QString> inputText(const QString& caption, const QString& prompt, const QString& initial,
                                     bool secret) override {
        initials << initial;
        secrets << secret;
        return ScriptedDialogs::inputText(caption, prompt, initial, secret);
    }
    QStringList initials;
    QList<bool> secrets;
};

// A temporary store "MY" and software token folder, set in the environment for the test.
class Fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString storeDir() const { return dir_.path() + QStringLiteral("/MY"); }
    QString tokensDir() const { return dir_.path() + QStringLiteral("/tokens"); }
    QString tracePath() const { return dir_.path() + QStringLiteral("/trace.txt"); }
    QString path(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
    // The calls the software token saw, in order.
    QStringList trace() const;

    void toStore(const QString& name, const testcerts::Issued& issued, bool withKey = true, bool pem = false);
    QString makeToken(const QString& folder, const testcerts::TokenSetup& setup = {});
    void toToken(const QString& token, const QString& name, const testcerts::Issued& issued,
                 bool withKey = true);

    Dialogs dialogs;

private:
    QTemporaryDir dir_;
};

using vesk::test::messageOf;

} // namespace sigtest
