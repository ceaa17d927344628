#pragma once

// A fresh database with three organisations (one without documents), kinds, employees of every
// sort and documents in every state, a data module on it and scripted windows.

#include "core/DM1.h"
#include "core/Forms.h"
#include "core/LoginState.h"
#include "tests/common/ScriptedDialogs.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestForms.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace vesk::test {

struct EmdRow {
    QString id;
    QDateTime ts;
    QString kind = QStringLiteral("169");
    QString org = QStringLiteral("ORG1");
    QString number = QStringLiteral("N-1");
    QString localUid; // the id when empty
    QVariant snils, semdBeta = QStringLiteral("-"), signer = QStringLiteral("L1");
    QDateTime tsMoSign, tsSend, tsResponse, registrationDate;
    QString emdrid;
    QString departmentId, departmentName;
};

// Windows of a test: the period dialog answers as told and keeps what it was shown.
class PeriodForms : public TestForms {
public:
    PeriodForms() { setForms(this); }
    ~PeriodForms() override { setForms(nullptr); }
    QString ShowDBPath(const QString&) override { return {}; }
    std::optional<QString> loginDialog(const QStringList&, int) override { return std::nullopt; }
    void showSplash(bool) override {}
    void closeSplash() override {}
    bool ShowInputPeriod(const QString& title, QDate& from, QDate& to) override {
        offered << std::pair{from, to};
        titles << title;
        if (!answer)
            return false;
        from = answer->first;
        to = answer->second;
        return true;
    }
    std::optional<std::pair<QDate, QDate>> answer;
    QList<std::pair<QDate, QDate>> offered;
    QStringList titles;
};

class ReportsFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void addDoc(const EmdRow& d);
    void addSign(const QString& emdId, const QString& signerId, bool signedIt);
    void addUser(const QString& name, const QVariant& localId, const QString& org, const QString& fam,
                 bool excluded = false, const QString& statOrg = QStringLiteral("-"),
                 const QString& localAdmin = QStringLiteral("-"));
    // The many documents the counts are compared on: every combination of states, signers,
    // kinds, organisations and times, with repeated document keys.
    void addManyDocuments();
    void loginAs(const QString& signerId, bool localAdmin, bool statOrg);
    // The session the database account ADM_PELD opened with its own credentials, the account the
    // PELD list belongs to.
    static void loginAsPeldAccount() {
        login().pUser = QStringLiteral("ADM_PELD");
        login().pCheckedAccount = QStringLiteral("ADM_PELD");
    }

    TestDb db;
    std::unique_ptr<TDM> dm;
    ScriptedDialogs dialogs;
    PeriodForms forms;
    QTemporaryDir temp;
};

} // namespace vesk::test
