/*
 * Attaches a data module to a test database: the caller owns the returned module, which is
 * installed as the global DM, connected with the given path and credentials, and has its
 * transaction started.
 */
#include "tests/common/DataModule.h"

namespace vesk::test {

std::unique_ptr<TDM> attachDataModule(const QString& path, const QString& user, const QString& password) {
    auto dm = std::make_unique<TDM>();
    DM = dm.get();
    dm->Database.setDatabaseName(path);
    dm->Database.setUserName(user);
    dm->Database.setPassword(password);
    dm->Database.connect();
    dm->Transaction.start();
    return dm;
}

// The same, with the path, user and password that the TestDb holds.
std::unique_ptr<TDM> attachDataModule(const TestDb& db) {
    return attachDataModule(db.path(), db.user(), db.password());
}

} // namespace vesk::test
