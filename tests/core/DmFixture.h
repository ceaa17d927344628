#pragma once

#include "core/DM1.h"
#include "tests/common/ScriptedDialogs.h"
#include "tests/common/TestDb.h"

namespace vesk::test {

// A data module attached to a fresh test database, installed as the process's `DM`.
class DmFixture {
public:
    DmFixture() {
        dm.Database.setDatabaseName(t.path());
        dm.Database.setUserName(TestDb::User);
        dm.Database.setPassword(TestDb::Password);
        dm.Database.connect();
        dm.Transaction.start();
        DM = &dm;
    }
    DmFixture(const DmFixture&) = delete;
    DmFixture& operator=(const DmFixture&) = delete;

    // Runs a statement through the data module and returns the error it raises.
    fb::Error failing(const QString& sql) {
        try {
            dm.stWork.setSql(sql);
            dm.stWork.params().clear();
            dm.stWork.execute();
        } catch (const fb::Error& e) {
            dm.Transaction.rollbackRetaining();
            return e;
        }
        throw std::runtime_error("the statement did not fail: " + sql.toStdString());
    }

    ScriptedDialogs dialogs;
    TestDb t;
    TDM dm;
};

} // namespace vesk::test
