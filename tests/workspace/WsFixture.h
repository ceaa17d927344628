#pragma once

// A fresh database with an organisation, its users and kinds, a data module attached to it and
// the login of an ordinary employee; documents are added per test.

#include "core/DM1.h"
#include "core/Forms.h"
#include "tests/common/ScriptedDialogs.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestForms.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace vesk::test {

struct Doc {
    QString id;
    QDateTime ts = QDateTime(QDate(2024, 3, 1), QTime(10, 0));
    QString kind = QStringLiteral("169");
    QString org = QStringLiteral("ORG1");
    QString number = QStringLiteral("N-1");
    QString surname = QStringLiteral("Иванова");
    QDateTime tsMoSign, tsSend, tsResponse, tsVimis;
    QString emdrid, error, semdBeta, vimisStatus;
    QByteArray text, xml = QByteArray("<Envelope/>"), syncResponse, textResponse, vimisText;
    int tryCount = 0;
};

class WsFixture : public ::testing::Test {
protected:
    WsFixture() = default;
    // The same on the tests' private server, with forced writes off.
    explicit WsFixture(const FbServer& server) : db(server, QStringLiteral("test.fdb"), false) {}

    void SetUp() override;
    // The data module of the test, attached to db; a test may attach another way (through a proxy).
    virtual std::unique_ptr<TDM> attach();
    void TearDown() override;

    void addDoc(const Doc& d);
    // A signature row; an invalid time leaves it unsigned.
    void addSign(const QString& emdId, const QString& signerId, const QString& signerSs = {},
                 const QDateTime& signedAt = {});
    void addNotice(const QString& emdrid, const QString& associationEmdrid, const QString& kind,
                   const QDateTime& arrived, const QByteArray& message);
    // Logs in as an ordinary employee (LOCALID L1, SNILS ss), optionally with rights.
    void login(const QString& ss = {}, const QString& localAdmin = QStringLiteral("-"),
               const QString& signOrg = QStringLiteral("-"));

    static QByteArray cda() { return readSource(QStringLiteral("tests/workspace/data/cda-169.xml")); }

    TestDb db;
    std::unique_ptr<TDM> dm;
    ScriptedDialogs dialogs;
    QTemporaryDir temp;
};

// Forms of a test: the login dialog accepts `nextUser` with an empty password, or is cancelled.
class ScriptedForms : public TestForms {
public:
    ScriptedForms() { setForms(this); }
    ~ScriptedForms() override { setForms(nullptr); }
    QString ShowDBPath(const QString&) override { return {}; }
    std::optional<QString> loginDialog(const QStringList& names, int selected) override;
    void showSplash(bool) override {}
    void closeSplash() override { ++splashClosed; }
    std::optional<QString> nextUser;
    int loginCalls = 0, splashClosed = 0;
};

} // namespace vesk::test
