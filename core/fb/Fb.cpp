/*
 * Wraps the Firebird object interface for the rest of the program. Database owns one attachment
 * and a pool of prepared statements that is kept only while a KeepPrepared scope lives.
 * Transaction holds a read-committed write transaction, and Query prepares, runs and fetches a
 * whole result set into 64 KB row blocks, from which Field reads typed values. Statement executes
 * one statement and gathers its single output row. Every client-library call passes a Status whose
 * throwing wrapper raises FbException, which guarded turns into fb::Error, and text crosses the
 * connection as WIN1251 while blob text travels as UTF-8.
 */
#include "core/fb/Fb.h"
#include "core/Errors.h"
#include "core/fb/Script.h"

#include <QFile>
#include <QTimeZone>
#include <algorithm>
#include <cstring>
#include <firebird/Interface.h>
#include <ibase.h>
#include <memory>

using namespace Firebird;

namespace fb {

namespace {

constexpr unsigned Dialect = 3;
// Character set ids given to parameters: NONE for byte arrays and WIN1251 for texts. The octets id
// is only compared against output columns.
constexpr unsigned CharsetNone = 0;
constexpr unsigned CharsetOctets = 1;
constexpr unsigned CharsetWin1251 = 52;
// IBlob::getSegment cuts a larger length to 16 bits.
constexpr unsigned SegmentSize = 65535;
// The longest text the server takes as a parameter, and what the parameters of one statement may
// take of a message, which cannot pass 64 KB.
constexpr qsizetype MaxInlineBlob = 32765;
constexpr qsizetype MessageBudget = 60000;

// ---- status handling ----------------------------------------------------------------------

std::vector<long> codesOf(const intptr_t* v) {
    // Walks the status vector as tag/value clusters up to isc_arg_end and keeps only the codes of
    // isc_arg_gds clusters. A counted string takes two slots (length and pointer), and any other
    // tag takes one. A null vector gives an empty list.
    std::vector<long> codes;
    while (v && *v != isc_arg_end) {
        const intptr_t arg = *v++;
        switch (arg) {
        case isc_arg_gds:
            codes.push_back(long(*v++));
            break;
        case isc_arg_cstring:
            v += 2;
            break;
        default:
            ++v;
            break;
        }
    }
    return codes;
}

Error errorFrom(const IStatus* status) {
    const intptr_t* vector = status->getErrors();
    std::vector<long> codes = codesOf(vector);
    QStringList lines;
    char buf[1024];
    const ISC_STATUS* p = vector;
    // fb_interpret moves p past each cluster it turns into a line, and returns 0 once the vector
    // is used up, so each message line is one pass. A line is cut at 1024 bytes.
    while (fb_interpret(buf, sizeof buf, &p) > 0)
        lines << fromWin1251(buf, int(std::strlen(buf)));
    // The primary code is the first gds code, or 0 when the vector had none.
    return Error(codes.empty() ? 0 : int(codes.front()), lines.join(QStringLiteral("\r\n")), codes);
}

// A status object with a throwing wrapper; FbException is turned into fb::Error at the edges.
class Status {
public:
    // Each Status owns a fresh status object from the master and disposes it when it leaves scope,
    // so one can be made per call site.
    Status() : raw_(master()->getStatus()), wrapper_(raw_) {}
    ~Status() { raw_->dispose(); }
    // Overloading unary & makes calls written as &st hand the throwing wrapper to the interfaces.
    // An error then surfaces as FbException instead of a result code.
    ThrowStatusWrapper* operator&() { return &wrapper_; }

private:
    IStatus* raw_;
    ThrowStatusWrapper wrapper_;
};

// Any FbException raised inside f leaves as fb::Error, so code outside this file sees a single
// error type. Other exceptions pass through unchanged.
template <class F> auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const FbException& e) {
        throw errorFrom(e.getStatus());
    }
}

// The dispatcher is fetched once, on first use, and kept for the life of the program.
IProvider* provider() {
    static IProvider* p = master()->getDispatcher();
    return p;
}

IUtil* util() {
    return master()->getUtilInterface();
}

// A parameter block, disposed on every path.
class Xpb {
public:
    // The builder starts empty (no initial buffer) and is of the given kind (DPB or TPB).
    explicit Xpb(unsigned kind) {
        Status st;
        builder_ = util()->getXpbBuilder(&st, kind, nullptr, 0);
    }
    ~Xpb() { builder_->dispose(); }
    Xpb(const Xpb&) = delete;
    Xpb& operator=(const Xpb&) = delete;
    IXpbBuilder* operator->() const { return builder_; }
    // length() and buffer() describe the builder's own storage, so both must be read while this
    // Xpb is alive, in the same call that uses them.
    unsigned length() const {
        Status st;
        return builder_->getBufferLength(&st);
    }
    const unsigned char* buffer() const {
        Status st;
        return builder_->getBuffer(&st);
    }

private:
    IXpbBuilder* builder_;
};

// The attachment parameters every connection carries.
void credentials(Xpb& dpb, const QString& user, const QString& password, const QString& role = {}) {
    Status st;
    dpb->insertString(&st, isc_dpb_user_name, user.toUtf8().constData());
    dpb->insertString(&st, isc_dpb_password, password.toUtf8().constData());
    // The connection character set is WIN1251, which is why texts go through toWin1251 and
    // fromWin1251 everywhere below. The role is added only when one is given.
    dpb->insertString(&st, isc_dpb_lc_ctype, "WIN1251");
    if (!role.isEmpty())
        dpb->insertString(&st, isc_dpb_sql_role_name, role.toUtf8().constData());
}

IAttachment* attach(const QString& name, const QString& user, const QString& password, const QString& role) {
    return guarded([&] {
        Status st;
        Xpb dpb(IXpbBuilder::DPB);
        credentials(dpb, user, password, role);
        // The file name is encoded with QFile::encodeName, the local 8-bit encoding of file names,
        // and a failed attach comes out as fb::Error.
        return provider()->attachDatabase(&st, QFile::encodeName(name).constData(), dpb.length(),
                                          dpb.buffer());
    });
}

// Dates are day counts, with Qt Julian day 2400001 mapped to 0. The next day encodes to 1, and
// decodeDate adds the same offset back.
ISC_DATE encodeDate(const QDate& d) {
    return ISC_DATE(d.toJulianDay() - 2400001);
}
QDate decodeDate(ISC_DATE d) {
    return QDate::fromJulianDay(qint64(d) + 2400001);
}
// Times are counted in ten-thousandths of a second. For example, 00:00:01.500 is 1500 ms and
// becomes 15000. Decoding divides by 10, so the last digit is lost.
ISC_TIME encodeTime(const QTime& t) {
    return ISC_TIME(t.msecsSinceStartOfDay()) * 10;
}
QTime decodeTime(ISC_TIME t) {
    return QTime::fromMSecsSinceStartOfDay(int(t / 10));
}

// Creates the blob in the given transaction and writes it in pieces of at most 65535 bytes. For
// example, 150000 bytes go as 65535, 65535 and 18930. Empty input gives a blob with no segments,
// and the id is usable only after close succeeds.
ISC_QUAD writeBlob(IAttachment* att, ITransaction* tra, const QByteArray& bytes) {
    Status st;
    ISC_QUAD id{};
    IBlob* blob = att->createBlob(&st, tra, &id, 0, nullptr);
    try {
        for (qsizetype pos = 0; pos < bytes.size(); pos += SegmentSize) {
            const unsigned len = unsigned(std::min<qsizetype>(SegmentSize, bytes.size() - pos));
            blob->putSegment(&st, len, bytes.constData() + pos);
        }
        // On any failure the handle is released rather than left open, and the error is rethrown.
        blob->close(&st);
    } catch (...) {
        blob->release();
        throw;
    }
    return id;
}

// The blob's bytes; nothing once they pass `limit` (when not negative): the reading stops there,
// so a text too long to use is never held whole.
std::optional<QByteArray> readBlob(IAttachment* att, ITransaction* tra, ISC_QUAD id, qsizetype limit = -1) {
    Status st;
    IBlob* blob = att->openBlob(&st, tra, &id, 0, nullptr);
    QByteArray out;
    try {
        char buf[SegmentSize];
        for (;;) {
            unsigned got = 0;
            // RESULT_NO_DATA marks the end. A partial segment still returns data and is appended
            // like a whole one.
            const int rc = blob->getSegment(&st, SegmentSize, buf, &got);
            if (rc == IStatus::RESULT_NO_DATA)
                break;
            // The check runs before appending, so out never grows past limit. For example, with
            // limit 100000, a second 65535-byte segment would give 131070, so the blob is
            // cancelled and nothing is returned. With a negative limit the result is always a
            // value.
            if (limit >= 0 && out.size() + qsizetype(got) > limit) {
                blob->cancel(&st);
                return std::nullopt;
            }
            out.append(buf, got);
        }
        blob->close(&st);
    } catch (...) {
        blob->release();
        throw;
    }
    return out;
}

// The input message of a statement, typed after the values it carries.
// A reference-counted object of the client library, released on every path.
template <class T> struct Released {
    // Deleter for Owned: the object is released, not deleted, since the client library counts its
    // references.
    void operator()(T* p) const { p->release(); }
};
template <class T> using Owned = std::unique_ptr<T, Released<T>>;

// Builds the input message in three passes. First it finds blob parameters and estimates the size
// of everything else. Next it decides which blobs go inline and sets each parameter's type. Last
// it builds the final metadata, sizes a zeroed buffer from it and fills the values at the offsets
// that metadata gives.
class InputMessage {
public:
    InputMessage(IAttachment* att, ITransaction* tra, IStatement* stmt, const QStringList& names,
                 const Params& params) {
        Status st;
        Owned<IMessageMetadata> in(stmt->getInputMetadata(&st));
        const unsigned count = in->getCount(&st);
        // positional yields one name per placeholder, so a mismatch means the text and its
        // parameters disagree.
        if (count != unsigned(names.size()))
            throw vesk::MessageError(
                QStringLiteral("Число параметров запроса не совпадает с числом значений."));
        // With no parameters the server's own metadata is kept and the buffer stays empty, so
        // data() gives nullptr.
        if (count == 0) {
            meta_ = std::move(in);
            return;
        }
        Owned<IMetadataBuilder> b(in->getBuilder(&st));
        std::vector<QVariant> values;
        std::vector<bool> blobParams, asBlob;
        qsizetype messageBytes = 0;
        for (unsigned i = 0; i < count; ++i) {
            const QVariant v = params.value(names[int(i)]);
            // The low bit of a type code is the nullable flag, so & ~1u compares the base type. A
            // null value is never treated as a blob: it keeps the described type and only its null
            // flag is set.
            const bool blobParam = (in->getType(&st, i) & ~1u) == SQL_BLOB && !v.isNull();
            values.push_back(blobParam ? QVariant(blobBytes(v)) : v);
            blobParams.push_back(blobParam);
            if (!blobParam)
                messageBytes += valueBytes(v);
        }
        for (unsigned i = 0; i < count; ++i) {
            // A blob small enough travels inside the message as text, which the server turns into
            // a blob: no round trips of its own to create and fill it.
            const qsizetype size = blobParams[i] ? values[i].toByteArray().size() : 0;
            // Example with about 100 bytes of other parameters: a 30000-byte blob fits (30100),
            // but a second one would reach 60100, past the budget, so it is written as a real
            // blob. Blobs are weighed in parameter order, so earlier ones get inline first.
            const bool inlined =
                blobParams[i] && size <= MaxInlineBlob && messageBytes + size <= MessageBudget;
            if (inlined)
                messageBytes += size;
            // An inlined blob is passed to describe as a plain value. blobBytes has already made
            // it a QByteArray, so it goes as a varying of charset NONE carrying the UTF-8 bytes.
            asBlob.push_back(blobParams[i] && !inlined);
            describe(b.get(), i, names[int(i)], values[i], asBlob.back());
        }
        // Offsets and the message length are only final once the builder produces the metadata, so
        // fill has to run after this.
        meta_.reset(b->getMetadata(&st));
        buffer_.assign(meta_->getMessageLength(&st), 0);
        for (unsigned i = 0; i < count; ++i)
            fill(att, tra, i, values[i], asBlob[i]);
    }
    IMessageMetadata* meta() const { return meta_.get(); }
    // nullptr when the statement has no parameters, as the buffer is then empty.
    void* data() { return buffer_.empty() ? nullptr : buffer_.data(); }

private:
    // The bytes of a blob value: a text goes as UTF-8.
    static QByteArray blobBytes(const QVariant& v) {
        return v.typeId() == QMetaType::QString ? v.toString().toUtf8() : v.toByteArray();
    }
    // What a value takes in the message, roughly.
    static qsizetype valueBytes(const QVariant& v) {
        // The +2 is a varying's length prefix. A QString's size counts UTF-16 units, not encoded
        // bytes, hence the estimate.
        if (v.typeId() == QMetaType::QString)
            return v.toString().size() + 2;
        if (v.typeId() == QMetaType::QByteArray)
            return v.toByteArray().size() + 2;
        return 16;
    }

    // A varying text carries its length in two bytes.
    static unsigned varyingLength(const QString& name, qsizetype bytes) {
        if (bytes > 0xFFFF)
            throw vesk::MessageError(QStringLiteral("Значение параметра запроса ") + name +
                                     QStringLiteral(" длиннее 65535 байт."));
        // Anything over 65535 bytes throws. An empty value is still described with length 1.
        return unsigned(std::max<qsizetype>(1, bytes));
    }

    static void describe(IMetadataBuilder* b, unsigned i, const QString& name, const QVariant& v,
                         bool blobParam) {
        Status st;
        if (v.isNull())
            return; // keep the type the server described; only the null flag is set
        if (blobParam) {
            // Each type code here carries +1, marking the parameter nullable so the server reads
            // the null flag that fill sets.
            b->setType(&st, i, SQL_BLOB + 1);
            return;
        }
        switch (v.typeId()) {
        case QMetaType::QString: {
            b->setType(&st, i, SQL_VARYING + 1);
            b->setLength(&st, i, varyingLength(name, toWin1251(v.toString()).size()));
            b->setCharSet(&st, i, CharsetWin1251);
            break;
        }
        case QMetaType::QByteArray:
            b->setType(&st, i, SQL_VARYING + 1);
            b->setLength(&st, i, varyingLength(name, v.toByteArray().size()));
            b->setCharSet(&st, i, CharsetNone);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Bool:
            // The length goes with the type: the server may have described a shorter one, and
            // the remote protocol sends the parameter by the length it is told.
            b->setType(&st, i, SQL_INT64 + 1);
            // Int, UInt, LongLong, ULongLong and Bool all travel as 64-bit integers with scale 0.
            // fill writes them through toLongLong, so true becomes 1.
            b->setLength(&st, i, sizeof(ISC_INT64));
            b->setScale(&st, i, 0);
            break;
        case QMetaType::Double:
            b->setType(&st, i, SQL_DOUBLE + 1);
            b->setLength(&st, i, sizeof(double));
            break;
        case QMetaType::QDate:
            b->setType(&st, i, SQL_TYPE_DATE + 1);
            b->setLength(&st, i, sizeof(ISC_DATE));
            break;
        case QMetaType::QTime:
            b->setType(&st, i, SQL_TYPE_TIME + 1);
            b->setLength(&st, i, sizeof(ISC_TIME));
            break;
        case QMetaType::QDateTime:
            b->setType(&st, i, SQL_TIMESTAMP + 1);
            b->setLength(&st, i, sizeof(ISC_TIMESTAMP));
            break;
        // Any other QVariant type, such as a list or map, is refused with its type name.
        default:
            throw vesk::MessageError(QStringLiteral("Неподдерживаемый тип параметра запроса: ") +
                                     QString::fromLatin1(v.typeName()));
        }
    }

    void fill(IAttachment* att, ITransaction* tra, unsigned i, const QVariant& v, bool blob) {
        Status st;
        char* cell = buffer_.data() + meta_->getOffset(&st, i);
        // The null flag is a short: -1 marks SQL NULL and 0 marks a value. The cell of a null
        // value is left zeroed.
        auto* null = reinterpret_cast<short*>(buffer_.data() + meta_->getNullOffset(&st, i));
        *null = v.isNull() ? -1 : 0;
        if (v.isNull())
            return;
        if (blob) {
            // The blob is created in the same transaction the statement will run in, and its id is
            // copied into the cell.
            const ISC_QUAD id = writeBlob(att, tra, v.toByteArray());
            std::memcpy(cell, &id, sizeof id);
            return;
        }
        switch (v.typeId()) {
        case QMetaType::QString:
        case QMetaType::QByteArray: {
            const QByteArray bytes =
                v.typeId() == QMetaType::QString ? toWin1251(v.toString()) : v.toByteArray();
            // describe already refused encodings over 65535 bytes, so the two-byte length cannot
            // wrap. The bytes are encoded the same way (WIN1251 or raw) as when the length was
            // set.
            const auto len = static_cast<unsigned short>(bytes.size());
            std::memcpy(cell, &len, sizeof len);
            std::memcpy(cell + sizeof len, bytes.constData(), size_t(bytes.size()));
            break;
        }
        case QMetaType::Double: {
            const double d = v.toDouble();
            std::memcpy(cell, &d, sizeof d);
            break;
        }
        case QMetaType::QDate: {
            const ISC_DATE d = encodeDate(v.toDate());
            std::memcpy(cell, &d, sizeof d);
            break;
        }
        case QMetaType::QTime: {
            const ISC_TIME t = encodeTime(v.toTime());
            std::memcpy(cell, &t, sizeof t);
            break;
        }
        case QMetaType::QDateTime: {
            // The value is shifted to local time and split into date and time. The time zone
            // itself is not sent.
            const QDateTime dt = v.toDateTime().toLocalTime();
            const ISC_TIMESTAMP ts{encodeDate(dt.date()), encodeTime(dt.time())};
            std::memcpy(cell, &ts, sizeof ts);
            break;
        }
        // Reached by the integer and Bool types, which describe set to SQL_INT64.
        default: {
            const ISC_INT64 n = v.toLongLong();
            std::memcpy(cell, &n, sizeof n);
            break;
        }
        }
    }

    Owned<IMessageMetadata> meta_;
    std::vector<char> buffer_;
};

IAttachment* attachmentOf(const Database& db) {
    // Throws a MessageError instead of handing back a null attachment.
    if (!db.connected())
        throw vesk::MessageError(QStringLiteral("Нет соединения с базой данных."));
    return db.attachment();
}

// A prepared statement, given back to the database's kept statements (or released) on every path.
class Prepared {
public:
    // positional rewrites the text and fills names with the parameter names in placeholder order.
    // The resulting text is the key for reusing a kept statement.
    Prepared(Database& db, ITransaction* tra, const QString& sql, QStringList& names)
        : db_(db), text_(positional(sql, names)) {
        IAttachment* att = attachmentOf(db);
        // take removes the statement from the pool, so two Prepared objects with the same text
        // never share one handle.
        stmt_ = db.take(text_);
        if (stmt_)
            return;
        Status st;
        // Prepared with metadata prefetch, so the input and output descriptions come back with the
        // prepare call.
        stmt_ = att->prepare(&st, tra, 0, text_.c_str(), Dialect, IStatement::PREPARE_PREFETCH_METADATA);
    }
    // Every handle goes back through give, which keeps it for reuse or releases it.
    ~Prepared() {
        if (stmt_)
            db_.give(text_, stmt_);
    }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    IStatement* operator->() const { return stmt_; }
    IStatement* get() const { return stmt_; }

private:
    Database& db_;
    std::string text_;
    IStatement* stmt_ = nullptr;
};

} // namespace

// ---- Error --------------------------------------------------------------------------------

Error::Error(int code, QString message, std::vector<long> codes)
    : code_(code), message_(std::move(message)), codes_(std::move(codes)), utf8_(message_.toStdString()) {
    // When only a primary code is given, the list holds it too, so has(code) finds it. A UTF-8
    // copy of the message is kept beside the QString.
    if (codes_.empty() && code_)
        codes_.push_back(code_);
}

bool Error::has(long code) const {
    return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

IMaster* master() {
    // Fetched once and kept for the life of the program.
    static IMaster* m = fb_get_master_interface();
    return m;
}

// ---- Database -----------------------------------------------------------------------------

Database::Database() = default;

Database::~Database() {
    disconnect();
}

void Database::connect() {
    // A no-op when already attached. Name, user, password and role come from the fields this
    // object holds.
    if (attachment_)
        return;
    attachment_ = attach(name_, user_, password_, role_);
}

void Database::reconnectAs(const QString& user, const QString& password,
                           const std::function<void()>& leaving) {
    // The new attachment is made first, so a failed login leaves the old connection and
    // credentials untouched.
    IAttachment* next = attach(name_, user, password, role_);
    try {
        // leaving runs while both attachments are open. If it throws, the new one is detached, or
        // released when detach fails, and the old one stays current.
        if (leaving)
            leaving();
    } catch (...) {
        Status st;
        try {
            next->detach(&st);
        } catch (const FbException&) {
            next->release();
        }
        throw;
    }
    // Only after that is the old attachment dropped, with its kept statements, and the new
    // credentials stored.
    disconnect();
    attachment_ = next;
    user_ = user;
    password_ = password;
}

void Database::disconnect() noexcept {
    if (!attachment_)
        return;
    // Kept statements belong to this attachment, so they are released before it is detached.
    releaseKept();
    try {
        Status st;
        attachment_->detach(&st);
    } catch (const FbException&) {
        // The release drops the local reference, so after a failed detach attachment_ is still
        // cleared.
        attachment_->release(); // a lost connection cannot detach; drop our handle
    }
    attachment_ = nullptr;
}

IAttachment* Database::attachment() const {
    return attachment_;
}

IStatement* Database::take(const std::string& sql) {
    const auto it = kept_.find(sql);
    if (it == kept_.end())
        return nullptr;
    IStatement* statement = it->second;
    // The entry is erased, so the caller owns the handle until it gives it back.
    kept_.erase(it);
    return statement;
}

void Database::give(const std::string& sql, IStatement* statement) noexcept {
    // A handful of statements repeat per document; the bound keeps a run that builds its text
    // from values (which it should not) from growing without end.
    constexpr size_t MaxKept = 64;
    // Statements are pooled only inside a KeepPrepared scope and only while attached. Outside
    // those conditions, or once 64 are kept, the handle is released at once.
    if (keepDepth_ > 0 && attachment_ && kept_.size() < MaxKept)
        kept_.emplace(sql, statement);
    else
        statement->release();
}

void Database::releaseKept() noexcept {
    for (auto& [sql, statement] : kept_)
        statement->release();
    kept_.clear();
}

KeepPrepared::KeepPrepared(Database& db) : db_(db) {
    // Scopes nest. The depth counts them, and kept statements survive until the outermost scope
    // ends.
    ++db_.keepDepth_;
}

KeepPrepared::~KeepPrepared() {
    if (--db_.keepDepth_ == 0)
        db_.releaseKept();
}

bool Database::isServerName(const QString& name) {
    // The colon must come after position 1, and the name must not start with a slash. For example,
    // "srv:C:\\db" has its colon at 3 and is a server name, while "C:\\db" has it at 1 (a drive
    // letter) and "/a:b" starts with a slash, so neither is.
    const qsizetype colon = name.indexOf(u':');
    return colon > 1 && !name.startsWith(u'/') && !name.startsWith(u'\\');
}

void Database::create(const QString& name, const QString& user, const QString& password, bool forcedWrites) {
    guarded([&] {
        Status st;
        Xpb dpb(IXpbBuilder::DPB);
        credentials(dpb, user, password);
        // The new database gets the WIN1251 character set, 8192-byte pages and dialect 3. Forced
        // writes are switched off only when asked; otherwise the server default stands.
        dpb->insertString(&st, isc_dpb_set_db_charset, "WIN1251");
        dpb->insertInt(&st, isc_dpb_page_size, 8192);
        dpb->insertInt(&st, isc_dpb_sql_dialect, int(Dialect));
        if (!forcedWrites)
            dpb->insertInt(&st, isc_dpb_force_write, 0);
        IAttachment* att =
            provider()->createDatabase(&st, QFile::encodeName(name).constData(), dpb.length(), dpb.buffer());
        // The attachment made by createDatabase is detached straight away; callers connect
        // separately.
        att->detach(&st);
    });
}

// ---- Transaction --------------------------------------------------------------------------

Transaction::~Transaction() {
    // Uncommitted work is rolled back when the object goes away. This does nothing when no
    // transaction is open.
    rollback();
}

void Transaction::start() {
    if (tra_)
        return;
    guarded([&] {
        Status st;
        Xpb tpb(IXpbBuilder::TPB);
        // A write transaction that fails at once on a lock conflict instead of waiting, and reads
        // committed data with record versions.
        for (int tag : {isc_tpb_write, isc_tpb_nowait, isc_tpb_read_committed, isc_tpb_rec_version})
            tpb->insertTag(&st, tag);
        tra_ = attachmentOf(db_)->startTransaction(&st, tpb.length(), tpb.buffer());
    });
}

ITransaction* Transaction::handle() const {
    if (!tra_)
        throw vesk::MessageError(QStringLiteral("Транзакция не начата."));
    return tra_;
}

void Transaction::commitRetaining() {
    guarded([&] {
        Status st;
        // The transaction stays open and its handle stays valid, so the same Transaction goes on
        // being used.
        handle()->commitRetaining(&st);
    });
}

void Transaction::rollbackRetaining() {
    guarded([&] {
        Status st;
        handle()->rollbackRetaining(&st);
    });
}

// Swallows any std::exception from the rollback, for paths that must not throw.
void Transaction::rollbackRetainingQuietly() noexcept {
    try {
        rollbackRetaining();
    } catch (const std::exception&) {
    }
}

void Transaction::commit() {
    guarded([&] {
        Status st;
        handle()->commit(&st);
        // tra_ is cleared only after commit succeeds. On failure the transaction stays open and
        // the destructor's rollback reaches it later.
        tra_ = nullptr;
    });
}

void Transaction::rollback() noexcept {
    // Nothing to do when no transaction is open.
    if (!tra_)
        return;
    // A cancel of the attachment meant for a statement that had just ended fails the next call
    // instead, once: the rollback is then tried again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            Status st;
            tra_->rollback(&st);
            tra_ = nullptr;
            return;
        } catch (const FbException& e) {
            // Only the first failure with the Cancelled code is retried. A second failure, or any
            // other error, drops the handle below.
            if (attempt > 0 || errorFrom(e.getStatus()).code() != Cancelled)
                break;
        }
    }
    // The handle is released so the object no longer refers to a transaction it could not roll
    // back.
    tra_->release();
    tra_ = nullptr;
}

// ---- Query --------------------------------------------------------------------------------

Query::Query(Database& db, Transaction& tra, QObject* parent) : QObject(parent), db_(db), tra_(tra) {}

Query::~Query() = default;

void Query::setSql(const QString& text) {
    // Closing first drops rows that belong to the old text.
    close();
    sql_ = text.split(QLatin1Char('\n'));
}

void Query::open() {
    // A no-op when already open. If anything below throws, active_ stays false.
    if (active_)
        return;
    guarded([&] {
        Status st;
        QStringList names;
        // Both calls need an open transaction, since handle() throws when none is started.
        Prepared stmt(db_, tra_.handle(), sqlText(), names);
        IAttachment* att = db_.attachment();
        // in and stmt live to the end of the lambda, and in is destroyed first, so the statement
        // goes back to the pool after the cursor work is done.
        InputMessage in(att, tra_.handle(), stmt.get(), names, params_);
        IMessageMetadata* out = stmt->getOutputMetadata(&st);
        columns_.clear();
        const unsigned count = out->getCount(&st);
        for (unsigned i = 0; i < count; ++i) {
            Column c;
            const char* alias = out->getAlias(&st, i);
            c.name = fromWin1251(alias, int(std::strlen(alias)));
            c.type = out->getType(&st, i) & ~1u;
            c.subType = out->getSubType(&st, i);
            c.scale = out->getScale(&st, i);
            c.length = out->getLength(&st, i);
            c.charset = out->getCharSet(&st, i);
            c.offset = out->getOffset(&st, i);
            c.nullOffset = out->getNullOffset(&st, i);
            columns_.push_back(c);
        }
        rowLength_ = out->getMessageLength(&st);
        IResultSet* cursor = nullptr;
        try {
            // The output metadata is released by hand on both the failure and the success path.
            cursor = stmt->openCursor(&st, tra_.handle(), in.meta(), in.data(), out, 0);
        } catch (...) {
            out->release();
            throw;
        }
        out->release();
        // Every row is fetched before open returns, so no cursor stays open and the rows can be
        // read in any order afterwards.
        fetchAll(cursor);
    });
    active_ = true;
    // The first row becomes current, or -1 with eof set when the result is empty. The signals go
    // out after this state is set.
    current_ = rowCount_ ? 0 : -1;
    eof_ = rowCount_ == 0;
    Q_EMIT opened();
    Q_EMIT currentChanged(current_);
}

void Query::fetchAll(void* handle) {
    auto* cursor = static_cast<IResultSet*>(handle);
    Status st;
    rows_.clear();
    rowCount_ = 0;
    constexpr size_t BlockBytes = size_t(64) * 1024;
    // Rows are kept in blocks of about 64 KB. For example, 200-byte rows give 327 rows per block
    // (65400 bytes), and row 327 starts a second block. The max guards a zero row length.
    rowsPerBlock_ = std::max<size_t>(1, BlockBytes / std::max<size_t>(1, rowLength_));
    try {
        for (;;) {
            // A new block is added exactly when every slot in the existing blocks is used.
            if (rowCount_ == rows_.size() * rowsPerBlock_)
                rows_.push_back(std::make_unique_for_overwrite<char[]>(rowsPerBlock_ * rowLength_));
            // fetchNext writes straight into the next free slot. When it returns anything but
            // RESULT_OK the slot stays unused and the count does not grow.
            if (cursor->fetchNext(&st, rowAt(rowCount_)) != IStatus::RESULT_OK)
                break;
            ++rowCount_;
        }
        // On failure the cursor is released and any partial rows dropped, so a Query never holds
        // half a result.
        cursor->close(&st);
    } catch (...) {
        cursor->release();
        rows_.clear();
        rowCount_ = 0;
        throw;
    }
}

void Query::close() {
    if (!active_)
        return;
    active_ = false;
    rows_.clear();
    // shrink_to_fit gives back the block table's own memory as well as the rows.
    rows_.shrink_to_fit();
    // Cached blobs are keyed by row and column of these rows, so they go with them.
    blobs_.clear();
    blobBytes_ = 0;
    rowCount_ = 0;
    columns_.clear();
    current_ = -1;
    eof_ = true;
    Q_EMIT closed();
}

void Query::reopen() {
    close();
    open();
}

void Query::setRecNo(int row) {
    if (rowCount_ == 0)
        return;
    // Out-of-range rows are clamped. For example, with 5 rows, 9 becomes 4 and -3 becomes 0. An
    // empty result leaves everything as it was.
    current_ = std::clamp(row, 0, int(rowCount_) - 1);
    eof_ = false;
    Q_EMIT currentChanged(current_);
}

void Query::next() {
    // At the last row only eof is set and the current row stays.
    if (current_ + 1 >= int(rowCount_)) {
        eof_ = true;
        return;
    }
    setRecNo(current_ + 1);
}

void Query::prior() {
    // At the first row nothing changes. Otherwise setRecNo also clears eof.
    if (current_ > 0)
        setRecNo(current_ - 1);
}

// The first column matching the name, ignoring case, wins; -1 when none does.
int Query::fieldIndex(const QString& name) const {
    // Case folding keeps the length, so names of another length are passed over at once.
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name.size() == name.size() &&
            columns_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

const QString& Query::fieldName(int col) const {
    // at() throws std::out_of_range for a bad index.
    return columns_.at(size_t(col)).name;
}

Query::Type Query::fieldType(int col) const {
    const Column& c = columns_.at(size_t(col));
    switch (c.type) {
    case SQL_TEXT:
    case SQL_VARYING:
        return Type::Text;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        // An integer column with negative scale holds a scaled decimal, so it is reported as
        // Float.
        return c.scale < 0 ? Type::Float : Type::Integer;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return Type::Float;
    case SQL_TYPE_DATE:
        return Type::Date;
    case SQL_TYPE_TIME:
        return Type::Time;
    case SQL_TIMESTAMP:
        return Type::Timestamp;
    case SQL_BLOB:
        return Type::Blob;
    case SQL_BOOLEAN:
        return Type::Boolean;
    default:
        return Type::Other;
    }
}

Field Query::field(const QString& name) const {
    const int col = fieldIndex(name);
    // The Field is bound to the current row. With an empty result that row is -1, so reading it
    // throws "no current record".
    if (col < 0)
        throw vesk::MessageError(QStringLiteral("Поле ") + name + QStringLiteral(" не найдено в запросе."));
    return Field(this, current_, col);
}

Field Query::at(int row, const QString& name) const {
    const int col = fieldIndex(name);
    if (col < 0)
        throw vesk::MessageError(QStringLiteral("Поле ") + name + QStringLiteral(" не найдено в запросе."));
    return Field(this, row, col);
}

bool Query::locate(const QString& name, const QVariant& value) {
    const int col = fieldIndex(name);
    if (col < 0)
        return false;
    for (int row = 0; row < recordCount(); ++row) {
        const Field f = at(row, col);
        // Values are compared as strings. A null value matches only a null cell, and the first
        // match becomes the current row.
        if (value.isNull() ? f.isNull() : (!f.isNull() && f.asString() == value.toString())) {
            setRecNo(row);
            return true;
        }
    }
    return false;
}

void Query::checkCell(int row, int col) const {
    // Guards every cell read: an inactive query or any row or column out of range throws.
    if (!active_ || row < 0 || size_t(row) >= rowCount_ || col < 0 || size_t(col) >= columns_.size())
        throw vesk::MessageError(QStringLiteral("Нет текущей записи."));
}

const char* Query::cell(int row, int col) const {
    checkCell(row, col);
    return rowAt(size_t(row)) + columns_[size_t(col)].offset;
}

bool Query::cellNull(int row, int col) const {
    checkCell(row, col);
    short null = 0;
    // The null indicator is copied rather than dereferenced, so its position in the row needs no
    // alignment.
    std::memcpy(&null, rowAt(size_t(row)) + columns_[size_t(col)].nullOffset, sizeof null);
    return null != 0;
}

// ---- Field --------------------------------------------------------------------------------

namespace {

template <class T> T load(const char* p) {
    T v;
    // memcpy reads values at any offset without alignment concerns.
    std::memcpy(&v, p, sizeof v);
    return v;
}

double scaled(qint64 n, int scale) {
    double d = double(n);
    // Divides by ten once per scale step. For example, 12345 with scale -2 gives 123.45. A scale
    // of zero or more returns n unchanged.
    for (int i = 0; i < -scale; ++i)
        d /= 10.0;
    return d;
}

} // namespace

bool Field::isNull() const {
    return q_->cellNull(row_, col_);
}

const QString& Field::name() const {
    return q_->fieldName(col_);
}

qint64 Field::asInt64() const {
    if (isNull())
        return 0;
    const auto& c = q_->columns_[size_t(col_)];
    const char* p = q_->cell(row_, col_);
    switch (c.type) {
    case SQL_SHORT:
        // A scaled value is truncated toward zero. For example, 12345 with scale -2 is 123.45,
        // which gives 123. A null cell gives 0.
        return c.scale < 0 ? qint64(scaled(load<short>(p), c.scale)) : load<short>(p);
    case SQL_LONG:
        return c.scale < 0 ? qint64(scaled(load<ISC_LONG>(p), c.scale)) : load<ISC_LONG>(p);
    case SQL_INT64:
        return c.scale < 0 ? qint64(scaled(load<ISC_INT64>(p), c.scale)) : load<ISC_INT64>(p);
    case SQL_FLOAT:
        return qint64(load<float>(p));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return qint64(load<double>(p));
    case SQL_BOOLEAN:
        // Boolean cells are one byte: any non-zero byte counts as 1.
        return load<unsigned char>(p) ? 1 : 0;
    default: {
        bool ok = false;
        // Texts and other types are parsed from their string form, ignoring surrounding blanks.
        // Anything that is not a whole number throws.
        const qint64 n = asString().trimmed().toLongLong(&ok);
        if (!ok)
            throw vesk::MessageError(QStringLiteral("'") + asString() +
                                     QStringLiteral("' не является целым числом."));
        return n;
    }
    }
}

double Field::asDouble() const {
    if (isNull())
        return 0;
    const auto& c = q_->columns_[size_t(col_)];
    const char* p = q_->cell(row_, col_);
    switch (c.type) {
    case SQL_SHORT:
        return scaled(load<short>(p), c.scale);
    case SQL_LONG:
        return scaled(load<ISC_LONG>(p), c.scale);
    case SQL_INT64:
        return scaled(load<ISC_INT64>(p), c.scale);
    case SQL_FLOAT:
        return load<float>(p);
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return load<double>(p);
    default:
        return asString().toDouble();
    }
}

QDate Field::asDate() const {
    if (isNull())
        return {};
    const auto& c = q_->columns_[size_t(col_)];
    const char* p = q_->cell(row_, col_);
    if (c.type == SQL_TYPE_DATE)
        return decodeDate(load<ISC_DATE>(p));
    if (c.type == SQL_TIMESTAMP)
        return decodeDate(load<ISC_TIMESTAMP>(p).timestamp_date);
    // Other types go through asDateTime, which parses text as dd.MM.yyyy hh:mm:ss. Text in another
    // form gives an invalid date.
    return asDateTime().date();
}

QTime Field::asTime() const {
    if (isNull())
        return {};
    const auto& c = q_->columns_[size_t(col_)];
    const char* p = q_->cell(row_, col_);
    if (c.type == SQL_TYPE_TIME)
        return decodeTime(load<ISC_TIME>(p));
    if (c.type == SQL_TIMESTAMP)
        return decodeTime(load<ISC_TIMESTAMP>(p).timestamp_time);
    return asDateTime().time();
}

QDateTime Field::asDateTime() const {
    if (isNull())
        return {};
    const auto& c = q_->columns_[size_t(col_)];
    const char* p = q_->cell(row_, col_);
    switch (c.type) {
    case SQL_TIMESTAMP: {
        const auto ts = load<ISC_TIMESTAMP>(p);
        return QDateTime(decodeDate(ts.timestamp_date), decodeTime(ts.timestamp_time));
    }
    case SQL_TYPE_DATE:
        return QDateTime(decodeDate(load<ISC_DATE>(p)), QTime(0, 0));
    default:
        // A result in a format other than dd.MM.yyyy hh:mm:ss gives an invalid QDateTime.
        return QDateTime::fromString(asString(), QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
}

QByteArray Field::asBytes() const {
    // With no limit asBytesUpTo never returns nullopt, so the dereference always has a value.
    return *asBytesUpTo(-1);
}

std::optional<QByteArray> Field::asBytesUpTo(qsizetype limit) const {
    if (isNull())
        return QByteArray();
    const auto& c = q_->columns_[size_t(col_)];
    const char* p = q_->cell(row_, col_);
    QByteArray bytes;
    switch (c.type) {
    case SQL_BLOB: {
        const auto key = std::pair(row_, col_);
        // A blob already read for this row and column is served from the cache, but the limit
        // below still applies to it.
        if (const auto known = q_->blobs_.find(key); known != q_->blobs_.end()) {
            bytes = known->second;
            break;
        }
        std::optional<QByteArray> read = guarded(
            [&] { return readBlob(attachmentOf(q_->db_), q_->tra_.handle(), load<ISC_QUAD>(p), limit); });
        if (!read)
            return std::nullopt;
        // Kept within bounds: a long list read row by row keeps only its latest texts.
        constexpr qsizetype Kept = qsizetype(16) * 1024 * 1024;
        // The cache holds at most 16 MB. When a new blob would push it past that, the whole cache
        // is cleared first. For example, with 15 MB cached, a 2 MB blob clears it and is then
        // cached alone.
        if (q_->blobBytes_ + read->size() > Kept) {
            q_->blobs_.clear();
            q_->blobBytes_ = 0;
        }
        // A single blob over 16 MB is returned but never cached.
        if (read->size() <= Kept) {
            q_->blobs_[key] = *read;
            q_->blobBytes_ += read->size();
        }
        return read;
    }
    case SQL_VARYING:
        // A varying cell is a two-byte length followed by that many bytes.
        bytes = QByteArray(p + 2, load<unsigned short>(p));
        break;
    case SQL_TEXT:
        // A fixed-length text keeps its full declared length, padding included.
        bytes = QByteArray(p, int(c.length));
        break;
    default:
        bytes = asString().toUtf8();
        break;
    }
    // A null cell gives an empty array, never nullopt, whatever the limit.
    if (limit >= 0 && bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

QString Field::asString() const {
    if (isNull())
        return {};
    const auto& c = q_->columns_[size_t(col_)];
    const char* p = q_->cell(row_, col_);
    switch (c.type) {
    case SQL_VARYING:
        return fromWin1251(p + 2, load<unsigned short>(p));
    case SQL_TEXT: {
        int len = int(c.length);
        // Fixed-length text is padded with spaces, which are trimmed here from the end only.
        while (len > 0 && p[len - 1] == ' ')
            --len;
        return fromWin1251(p, len);
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        if (c.scale < 0)
            return QString::number(asDouble(), 'f', -c.scale);
        return QString::number(asInt64());
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return QString::number(asDouble());
    case SQL_TYPE_DATE:
        return asDate().toString(QStringLiteral("dd.MM.yyyy"));
    case SQL_TYPE_TIME:
        return decodeTime(load<ISC_TIME>(p)).toString(QStringLiteral("hh:mm:ss"));
    case SQL_TIMESTAMP:
        return asDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    case SQL_BLOB:
        // Blob text is read as UTF-8, matching how blob parameters are written.
        return QString::fromUtf8(asBytes());
    case SQL_BOOLEAN:
        // Booleans read as "True" or "False".
        return asInt64() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return {};
    }
}

QVariant Field::value() const {
    if (isNull())
        return {};
    switch (q_->fieldType(col_)) {
    case Query::Type::Text:
        return asString();
    case Query::Type::Integer:
    case Query::Type::Boolean:
        return asInt64();
    case Query::Type::Float:
        return asDouble();
    case Query::Type::Date:
        return asDate();
    case Query::Type::Time:
        // A time cell is decoded directly into a QTime.
        return decodeTime(load<ISC_TIME>(q_->cell(row_, col_)));
    case Query::Type::Timestamp:
        return asDateTime();
    case Query::Type::Blob:
        return asBytes();
    default:
        return asString();
    }
}

// ---- Statement ----------------------------------------------------------------------------

namespace {

// One value of an output message.
QVariant outputValue(IMessageMetadata* out, unsigned i, const char* message) {
    Status st;
    short null = 0;
    // Null is checked first, so a null output gives an invalid QVariant whatever its type.
    std::memcpy(&null, message + out->getNullOffset(&st, i), sizeof null);
    if (null)
        return {};
    const char* p = message + out->getOffset(&st, i);
    // Only the low byte is compared, so a collation in the higher bits does not change the result.
    // An octets column comes back as raw bytes; anything else is decoded from WIN1251.
    const bool octets = (out->getCharSet(&st, i) & 0xFF) == CharsetOctets;
    switch (out->getType(&st, i) & ~1u) {
    case SQL_VARYING: {
        unsigned short len = 0;
        std::memcpy(&len, p, sizeof len);
        return octets ? QVariant(QByteArray(p + 2, len)) : QVariant(fromWin1251(p + 2, len));
    }
    case SQL_TEXT: {
        const int len = int(out->getLength(&st, i));
        // Fixed-length text is trimmed at both ends.
        return octets ? QVariant(QByteArray(p, len)) : QVariant(fromWin1251(p, len).trimmed());
    }
    case SQL_SHORT:
        // Integer outputs are returned as raw values; their scale is not applied.
        return qint64(load<short>(p));
    case SQL_LONG:
        return qint64(load<ISC_LONG>(p));
    case SQL_INT64:
        return qint64(load<ISC_INT64>(p));
    case SQL_TIMESTAMP: {
        const auto ts = load<ISC_TIMESTAMP>(p);
        return QDateTime(decodeDate(ts.timestamp_date), decodeTime(ts.timestamp_time));
    }
    default:
        throw vesk::MessageError(QStringLiteral("Неподдерживаемый тип значения, возвращенного запросом."));
    }
}

} // namespace

// Prepares or reuses the statement, binds parameters by name and executes it once. Any single
// output row is collected by alias into outputNames_ and outputs_.
void Statement::runStatement(bool countRows) {
    guarded([&] {
        Status st;
        QStringList names;
        Prepared stmt(db_, tra_.handle(), sql_, names);
        IAttachment* att = db_.attachment();
        InputMessage in(att, tra_.handle(), stmt.get(), names, params_);
        Owned<IMessageMetadata> out(stmt->getOutputMetadata(&st));
        std::vector<char> outBuf(out->getMessageLength(&st));
        outputNames_.clear();
        // Both lists are cleared before execute, so a failed run leaves no stale outputs.
        outputs_.clear();
        stmt->execute(&st, tra_.handle(), in.meta(), in.data(), out.get(),
                      outBuf.empty() ? nullptr : outBuf.data());
        for (unsigned i = 0; i < out->getCount(&st); ++i) {
            const char* alias = out->getAlias(&st, i);
            outputNames_ << fromWin1251(alias, int(std::strlen(alias)));
            outputs_ << outputValue(out.get(), i, outBuf.data());
        }
        // The affected-record count is asked for only by execute(); run() leaves changed_ at 0.
        changed_ = countRows ? qint64(stmt->getAffectedRecords(&st)) : 0;
    });
}

qint64 Statement::execute() {
    runStatement(true);
    return changed_;
}

void Statement::run() {
    runStatement(false);
}

QVariant Statement::output(const QString& name) const {
    for (qsizetype i = 0; i < outputNames_.size(); ++i)
        if (outputNames_[i].compare(name, Qt::CaseInsensitive) == 0)
            return outputs_[i];
    throw vesk::MessageError(QStringLiteral("Запрос не вернул значение ") + name + QLatin1Char('.'));
}

void executeScript(Database& db, const QString& script) {
    guarded([&] {
        Status st;
        IAttachment* att = attachmentOf(db);
        // Each statement of the script runs in its own transaction with default parameters and is
        // committed at once. Statements before a failing one stay committed.
        for (const QString& sql : splitScript(script)) {
            const QByteArray text = toWin1251(sql);
            ITransaction* tra = att->startTransaction(&st, 0, nullptr);
            try {
                att->execute(&st, tra, 0, text.constData(), Dialect, nullptr, nullptr, nullptr, nullptr);
                tra->commit(&st);
            } catch (const FbException& e) {
                Error err = errorFrom(e.getStatus());
                try {
                    // The error is captured before the rollback. If the rollback also fails, the
                    // handle is released so the original error still propagates.
                    tra->rollback(&st);
                } catch (const FbException&) {
                    tra->release();
                }
                // The failing statement's text is appended to the message, while the codes are
                // kept unchanged.
                throw Error(err.code(), err.message() + QStringLiteral("\r\n") + sql, err.codes());
            }
        }
    });
}

} // namespace fb
