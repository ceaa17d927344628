#pragma once

// A thin layer over the Firebird OO API: one attachment, one long transaction, queries that
// fetch all their rows on open and read blob contents only when asked for.

#include "core/fb/EngineRoot.h"
#include "core/fb/Params.h"
#include "core/fb/Win1251.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
class IMaster;
class IStatement;
} // namespace Firebird

namespace fb {

// Status codes the program tests for by name.
enum Code : int {
    LockConflict = 335544345,
    Deadlock = 335544336,
    UpdateConflict = 335544451,
    UniqueKey = 335544665,
    CheckViolation = 335544558,
    DbException = 335544517,
    NetworkError = 335544721,
    NetReadError = 335544726,
    NetWriteError = 335544727,
    ConnectionLost = 335544741,
    LoginFailed = 335544472,
    Cancelled = 335544794,
};

// An error reported by the client library: the first status code and the full text.
class Error : public std::exception {
public:
    Error(int code, QString message, std::vector<long> codes = {});
    int code() const noexcept { return code_; }
    // Every status code of the vector, in order.
    const std::vector<long>& codes() const noexcept { return codes_; }
    bool has(long code) const;
    // The client library's message, its lines joined by CR LF.
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }
    // The connection to the server is gone: nothing more can be done on it. A server that dies,
    // or a network that drops the connection, is reported by the client library as a failed
    // read or write on the connection rather than as a lost connection.
    bool lostConnection() const noexcept {
        return code_ == NetworkError || code_ == ConnectionLost || code_ == NetReadError ||
               code_ == NetWriteError;
    }

private:
    int code_;
    QString message_;
    std::vector<long> codes_;
    std::string utf8_;
};

Firebird::IMaster* master();

class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // A local path opens the file with the embedded engine; host:path or host/port:path a server.
    void setDatabaseName(const QString& name) { name_ = name; }
    const QString& databaseName() const { return name_; }
    void setUserName(const QString& user) { user_ = user; }
    void setPassword(const QString& password) { password_ = password; }
    const QString& userName() const { return user_; }
    const QString& password() const { return password_; }
    // The role asked for at attach; a server grants it only to whom it has been granted, and
    // ignores it for anyone else.
    void setRole(const QString& role) { role_ = role; }
    const QString& role() const { return role_; }
    // True for a server connection string (host:path, host/port:path); false for a local file.
    bool isRemote() const { return isServerName(name_); }
    static bool isServerName(const QString& name);

    void connect();
    // Attaches with other credentials while the current attachment stays: only when the server
    // has accepted them is `leaving` called (to end what runs on the current attachment), the
    // current attachment given up and the new one kept. A refusal changes nothing.
    void reconnectAs(const QString& user, const QString& password, const std::function<void()>& leaving);
    void disconnect() noexcept;
    bool connected() const { return attachment_ != nullptr; }
    Firebird::IAttachment* attachment() const;

    // Creates a new database (dialect 3, default character set WIN1251). Forced writes stay on
    // unless asked otherwise, as for any database the client works on.
    static void create(const QString& name, const QString& user, const QString& password,
                       bool forcedWrites = true);

    // Prepared statements kept for reuse while a KeepPrepared lives; see there. take() hands
    // out a kept statement of that text or null; give() keeps one again or releases it.
    Firebird::IStatement* take(const std::string& sql);
    void give(const std::string& sql, Firebird::IStatement* statement) noexcept;

private:
    friend class KeepPrepared;
    void releaseKept() noexcept;

    QString name_, user_, password_, role_;
    Firebird::IAttachment* attachment_ = nullptr;
    int keepDepth_ = 0;
    std::multimap<std::string, Firebird::IStatement*> kept_;
};

// Work that runs the same few statements for every one of many documents keeps them prepared
// while this object lives, instead of preparing each again per document. Outside such work a
// statement is released as soon as it has run, so that the engine keeps no compiled statements
// that nothing will use again. Nestable.
class KeepPrepared {
public:
    explicit KeepPrepared(Database& db);
    ~KeepPrepared();
    KeepPrepared(const KeepPrepared&) = delete;
    KeepPrepared& operator=(const KeepPrepared&) = delete;

private:
    Database& db_;
};

// write, nowait, read committed, record version: the one transaction of the process.
class Transaction {
public:
    explicit Transaction(Database& db) : db_(db) {}
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void start();
    bool active() const { return tra_ != nullptr; }
    void commitRetaining();
    void rollbackRetaining();
    // For error paths: rolls back (retaining) and swallows a failure of its own, so that the
    // error which stopped the work is the one the caller goes on with.
    void rollbackRetainingQuietly() noexcept;
    void commit();
    void rollback() noexcept;
    Database& database() const { return db_; }
    Firebird::ITransaction* handle() const;

private:
    Database& db_;
    Firebird::ITransaction* tra_ = nullptr;
};

class Query;

// One value of the current (or a given) row.
class Field {
public:
    Field(const Query* q, int row, int col) : q_(q), row_(row), col_(col) {}
    bool isNull() const;
    QString asString() const;
    qint64 asInt64() const;
    int asInteger() const { return int(asInt64()); }
    double asDouble() const;
    QDate asDate() const;
    // The time of day of a time or timestamp column.
    QTime asTime() const;
    // A timestamp in local time. Reading only its date or time is cheaper: resolving local time
    // asks the system for the time zone.
    QDateTime asDateTime() const;
    // Raw bytes: blob contents (read when first asked for) or the bytes of a text column as stored.
    QByteArray asBytes() const;
    // The same for at most `limit` bytes: nothing for a longer value, whose reading stops as soon
    // as it passes the limit, so that a text too long to use is never held whole.
    std::optional<QByteArray> asBytesUpTo(qsizetype limit) const;
    QVariant value() const;
    const QString& name() const;

private:
    const Query* q_;
    int row_, col_;
};

// A select that fetches all rows on open. Its SQL is kept as lines; the last line is the
// ordering line that sorting by a column title replaces.
class Query : public QObject {
    Q_OBJECT
public:
    enum class Type { Text, Integer, Float, Date, Time, Timestamp, Blob, Boolean, Other };

    Query(Database& db, Transaction& tra, QObject* parent = nullptr);
    ~Query() override;

    QStringList& sql() { return sql_; }
    const QStringList& sql() const { return sql_; }
    void setSql(const QString& text);
    QString sqlText() const { return sql_.join(QLatin1Char('\n')); }
    Params& params() { return params_; }
    void setParam(const QString& name, const QVariant& value) { params_.set(name, value); }

    void open();
    void close();
    void reopen();
    bool active() const { return active_; }

    int recordCount() const { return int(rowCount_); }
    bool isEmpty() const { return rowCount_ == 0; }
    int recNo() const { return current_; }
    void setRecNo(int row);
    void first() { setRecNo(0); }
    void last() { setRecNo(recordCount() - 1); }
    void next();
    void prior();
    bool eof() const { return eof_; }

    int fieldCount() const { return int(columns_.size()); }
    int fieldIndex(const QString& name) const;
    bool hasField(const QString& name) const { return fieldIndex(name) >= 0; }
    const QString& fieldName(int col) const;
    Type fieldType(int col) const;
    Field field(const QString& name) const;
    Field field(int col) const { return Field(this, current_, col); }
    Field at(int row, int col) const { return Field(this, row, col); }
    Field at(int row, const QString& name) const;

    // Moves to the first row whose field equals the value (texts compared exactly).
    bool locate(const QString& name, const QVariant& value);
    int bookmark() const { return current_; }
    // Bytes held for the fetched rows (blob contents are not among them).
    size_t memoryUsage() const { return rows_.size() * rowsPerBlock_ * rowLength_; }
    void gotoBookmark(int bookmark) { setRecNo(bookmark); }

Q_SIGNALS:
    void opened();
    void closed();
    void currentChanged(int row);

private:
    friend class Field;
    struct Column {
        QString name;
        unsigned type = 0;
        int subType = 0;
        int scale = 0;
        unsigned length = 0;
        unsigned charset = 0;
        unsigned offset = 0;
        unsigned nullOffset = 0;
    };
    char* rowAt(size_t row) const {
        return rows_[row / rowsPerBlock_].get() + (row % rowsPerBlock_) * rowLength_;
    }
    const char* cell(int row, int col) const;
    bool cellNull(int row, int col) const;
    void checkCell(int row, int col) const;
    void fetchAll(void* cursor);

    Database& db_;
    Transaction& tra_;
    QStringList sql_;
    Params params_;
    bool active_ = false;
    std::vector<Column> columns_;
    // The fetched rows, in blocks filled in place: a growing list is neither copied nor cleared.
    std::vector<std::unique_ptr<char[]>> rows_;
    size_t rowsPerBlock_ = 1;
    size_t rowLength_ = 0;
    size_t rowCount_ = 0;
    int current_ = -1;
    bool eof_ = true;
    // Blob contents already read, by row and column: a blob never changes, and the document's
    // view, its schema check and its signing all ask for the same text.
    mutable std::map<std::pair<int, int>, QByteArray> blobs_;
    mutable qsizetype blobBytes_ = 0;
};

// A statement without a result set, for writes with parameters. In an execute block only the
// input parameter list binds ":NAME"; in its body ":NAME" is the block's own variable.
class Statement {
public:
    Statement(Database& db, Transaction& tra) : db_(db), tra_(tra) {}
    void setSql(const QString& text) { sql_ = text; }
    const QString& sql() const { return sql_; }
    Params& params() { return params_; }
    void setParam(const QString& name, const QVariant& value) { params_.set(name, value); }
    // Runs the statement and returns the number of rows it changed. Asking for that number is a
    // round trip to a server of its own.
    qint64 execute();
    // Runs the statement without asking how many rows it changed.
    void run();
    // A value the statement returned (the output parameters of an execute block, a RETURNING
    // clause) by its name: a text, bytes for OCTETS, a whole number or a timestamp; null when
    // it returned none.
    QVariant output(const QString& name) const;

private:
    void runStatement(bool countRows);

    Database& db_;
    Transaction& tra_;
    QString sql_;
    Params params_;
    qint64 changed_ = 0;
    QStringList outputNames_;
    QList<QVariant> outputs_;
};

// Runs a script of statements separated by ";" (SET TERM changes the terminator), committing
// after each one so that later statements see the tables earlier ones made.
void executeScript(Database& db, const QString& script);

} // namespace fb
