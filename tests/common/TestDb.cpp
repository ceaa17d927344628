/*
 * A Firebird test database. One constructor creates a local file in a temporary folder; the other
 * creates a database on an FbServer through its connection string and password. attach opens a
 * fresh attachment, runs db/schema.sql on the first attach only, and starts the transaction that
 * exec and scalar use. exec commits with retaining after each statement, so changes persist while
 * the transaction stays open. Source paths resolve against the compile-time VESK_SOURCE_DIR.
 */
#include "tests/common/TestDb.h"
#include "tests/common/FbServer.h"

#include <QFile>
#include <gtest/gtest.h>

namespace vesk::test {

const QString TestDb::User = QStringLiteral("SYSDBA");
const QString TestDb::Password = QStringLiteral("masterkey");

QString sourcePath(const QString& relative) {
    return QStringLiteral(VESK_SOURCE_DIR "/") + relative;
}

QByteArray readSource(const QString& relative) {
    QFile f(sourcePath(relative));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + relative.toStdString());
    return f.readAll();
}

TestDb::TestDb() {
    path_ = dir_.path() + QStringLiteral("/test.fdb");
    fb::Database::create(path_, User, Password);
    attach();
}

TestDb::TestDb(const FbServer& server, const QString& fileName, bool forcedWrites)
    : path_(server.connectionString(fileName)), password_(FbServer::Password) {
    fb::Database::create(path_, user_, password_, forcedWrites);
    attach();
}

// The schema is made by the first attachment, before its transaction starts.
void TestDb::attach() {
    // db_ is null only before the first attach, so the schema script runs once per database.
    const bool fresh = !db_;
    // The transaction is released before the database it belongs to is replaced.
    tra_.reset();
    db_ = std::make_unique<fb::Database>();
    db_->setDatabaseName(path_);
    db_->setUserName(user_);
    db_->setPassword(password_);
    db_->connect();
    if (fresh)
        fb::executeScript(*db_, QString::fromUtf8(readSource(QStringLiteral("db/schema.sql"))));
    tra_ = std::make_unique<fb::Transaction>(*db_);
    tra_->start();
}

void TestDb::reconnect() {
    attach();
}

TestDb::~TestDb() {
    // The transaction is released before its database.
    tra_.reset();
    db_.reset();
}

qint64 TestDb::exec(const QString& sql, const QList<std::pair<QString, QVariant>>& params) {
    fb::Statement st(*db_, *tra_);
    st.setSql(sql);
    for (const auto& [name, value] : params)
        st.setParam(name, value);
    const qint64 n = st.execute();
    tra_->commitRetaining();
    return n;
}

QVariant TestDb::scalar(const QString& sql, const QList<std::pair<QString, QVariant>>& params) {
    fb::Query q(*db_, *tra_);
    q.setSql(sql);
    for (const auto& [name, value] : params)
        q.setParam(name, value);
    q.open();
    // A query with no rows gives a null QVariant; otherwise the first column of the first row is
    // returned.
    return q.isEmpty() ? QVariant() : q.field(0).value();
}

} // namespace vesk::test
