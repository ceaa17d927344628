#pragma once

#include "core/fb/Fb.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace vesk::test {

class FbServer;

QString sourcePath(const QString& relative);
QByteArray readSource(const QString& relative);

// A fresh database made from db/schema.sql in a temporary folder, attached with the one
// transaction of the process as the program would attach it.
class TestDb {
public:
    TestDb();
    // The same on a test server, in its folder; path() is the connection string. Forced writes
    // off make a database that many processes write at once much quicker on this disk.
    explicit TestDb(const FbServer& server, const QString& fileName = QStringLiteral("test.fdb"),
                    bool forcedWrites = true);
    ~TestDb();

    const QString& path() const { return path_; }
    const QString& user() const { return user_; }
    const QString& password() const { return password_; }
    // Attaches again, with a new transaction: after the server went away beneath the attachment.
    void reconnect();
    QString folder() const { return dir_.path(); }
    fb::Database& db() { return *db_; }
    fb::Transaction& tra() { return *tra_; }

    // Runs a statement with bound values and commits it (retaining).
    qint64 exec(const QString& sql, const QList<std::pair<QString, QVariant>>& params = {});
    // The first column of the first row, or an invalid value when there is no row.
    QVariant scalar(const QString& sql, const QList<std::pair<QString, QVariant>>& params = {});

    static const QString User;
    static const QString Password;

private:
    void attach();
    QTemporaryDir dir_;
    QString path_, user_ = User, password_ = Password;
    std::unique_ptr<fb::Database> db_;
    std::unique_ptr<fb::Transaction> tra_;
};

} // namespace vesk::test
