#pragma once

// A fresh database with two organisations and their users, a data module attached to it and the
// login of the first organisation's local administrator.

#include "core/DM1.h"
#include "tests/common/ScriptedDialogs.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestForms.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// Readable failure output for texts.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace vesk::test {

// The windows a users test needs: no start-up windows, a scripted list selection.
class UsersForms : public TestForms {
public:
    UsersForms() { setForms(this); }
    ~UsersForms() override { setForms(nullptr); }
    QString ShowDBPath(const QString&) override { return {}; }
    std::optional<QString> loginDialog(const QStringList&, int) override { return std::nullopt; }
    void showSplash(bool) override {}
    void closeSplash() override {}
};

class UsersFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A user of an organisation; an invalid date leaves him active.
    void addUser(const QString& name, const QString& org, const QString& fam, const QString& im,
                 const QString& ot, const QString& localAdmin = QStringLiteral("-"),
                 const QDate& dateEnd = {});
    int userCount() { return db.scalar(QStringLiteral("select count(*) from S_USER")).toInt(); }
    bool userExists(const QString& name) {
        return db.scalar(QStringLiteral("select count(*) from S_USER where NAME = :N"), {{"N", name}})
                   .toInt() == 1;
    }
    // One column of a user's row, read through the second attachment.
    QVariant column(const QString& name, const QString& field);

    TestDb db;
    std::unique_ptr<TDM> dm;
    ScriptedDialogs dialogs;
    UsersForms forms;
    QTemporaryDir temp;
};

} // namespace vesk::test
