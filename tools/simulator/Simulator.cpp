/*
 * Runs the simulated register over the EMD table, one pass at a time. When answers are deferred, a
 * pass first answers documents posted earlier. It then posts each unsent document, checking its
 * request message and, when configured, its schema and rules, then adding any forced failures, and
 * stores an acknowledgment. Unless answers are deferred, the document is answered at once.
 * Finally, when a status is configured, each eligible document receives a VIMIS status. Each
 * document gets its own transaction, which reselects the row with its step's condition and a lock,
 * so rows changed elsewhere are passed over. Lock conflicts are counted as skipped, and every
 * counter of the pass collects in report_.
 */
#include "tools/simulator/Simulator.h"
#include "tools/simulator/Messages.h"
#include "tools/simulator/Register.h"
#include "tools/simulator/Schemas.h"

namespace simulator {

namespace {

// Conditions that choose the documents of each step; every update repeats its step's condition.
// A document handed back to its signers keeps its organisation signature's time: a careful
// sending service waits until no employee's signature is missing.
const QString Unsent = QStringLiteral(
    "TS_MO_SIGN is not null and TS_SEND is null and coalesce(SEMD_BETA, '-') <> '+' "
    "and not exists(select * from SIGNS where SIGNS.EMDID = EMD.ID and SIGNS.TS_SIGN is null)");
// A posted document that has an acknowledgment but neither a response nor a register number, and
// is not a beta document.
const QString Unanswered = QStringLiteral(
    "TS_MO_SIGN is not null and TS_SEND is not null and TS_RESPONSE is null and EMDRID is null "
    "and SYNC_RESPONSE is not null and coalesce(SEMD_BETA, '-') <> '+'");
// Registered documents, plus beta documents signed by the organisation, which bypass the register
// because Unsent excludes them.
const QString ForVimis = QStringLiteral(
    "TS_VIMIS is null and (EMDRID is not null or (SEMD_BETA = '+' and TS_MO_SIGN is not null))");

// The refusal a register gives to a personal signature made with a key of the wrong algorithm:
// the client's re-signing command looks for exactly this text.
const Failure WrongAlgorithm{QStringLiteral("SIGNATURE_ALGORITHM"),
                             QStringLiteral("ЭП сотрудника не верна: Алгоритм ключа не соответствует "
                                            "алгоритму подписи")};

// A passing failure of the register itself: the regional node's clearing statement makes such
// documents ready for posting again.
const Failure Unavailable{QStringLiteral("SERVICE_UNAVAILABLE"),
                          QStringLiteral("Сервис временно недоступен, повторите отправку позже")};

// Only conflicts with concurrent transactions count here; any other database error propagates out
// of the pass.
bool isLockConflict(const fb::Error& e) {
    return e.has(fb::LockConflict) || e.has(fb::Deadlock) || e.has(fb::UpdateConflict);
}

} // namespace

Simulator::Simulator(fb::Database& db, Options options, Log log)
    : db_(db), options_(std::move(options)), log_(std::move(log)) {
    // Without a schema folder, schemas_ stays null and posting checks only the request message.
    if (!options_.schemas.isEmpty())
        schemas_ = std::make_unique<Schemas>(options_.schemas, log_);
}

Simulator::~Simulator() = default;

QDateTime Simulator::now() const {
    return QDateTime::currentDateTime();
}

PassReport Simulator::pass() {
    report_ = {};
    // Results first: a document posted in this pass is answered in the next one when asked to.
    const QStringList unanswered = options_.answerLater ? candidates(Unanswered) : QStringList();
    for (const QString& id : unanswered)
        inTransaction(id, [&](fb::Transaction& tra) { answer(tra, id); });
    for (const QString& id : candidates(Unsent))
        inTransaction(id, [&](fb::Transaction& tra) {
            post(tra, id);
            // post and answer share one transaction, so answer sees the TS_SEND and SYNC_RESPONSE
            // that post has just written.
            if (!options_.answerLater)
                answer(tra, id);
        });
    if (!options_.vimisStatus.isEmpty())
        for (const QString& id : candidates(ForVimis))
            inTransaction(id, [&](fb::Transaction& tra) { vimis(tra, id); });
    return report_;
}

QStringList Simulator::candidates(const QString& where) {
    fb::Transaction tra(db_);
    tra.start();
    fb::Query q(db_, tra);
    // Oldest organisation signature first, with ID breaking ties; the ids are only candidates and
    // each one is rechecked under lock.
    q.setSql("select ID from EMD where " + where + "\norder by TS_MO_SIGN, ID");
    q.open();
    QStringList ids;
    for (int row = 0; row < q.recordCount(); ++row)
        ids << q.at(row, 0).asString();
    tra.commit();
    return ids;
}

// Any database error rolls the work back. A lock conflict is logged and counted as skipped, to be
// retried next pass; other errors are rethrown and end the pass.
bool Simulator::inTransaction(const QString& id, const std::function<void(fb::Transaction&)>& work) {
    fb::Transaction tra(db_);
    try {
        tra.start();
        work(tra);
        tra.commit();
        return true;
    } catch (const fb::Error& e) {
        tra.rollback();
        if (!isLockConflict(e))
            throw;
        ++report_.skipped;
        log_(id + ": занят другой транзакцией, пропущен до следующего прохода");
        return false;
    }
}

void Simulator::post(fb::Transaction& tra, const QString& id) {
    fb::Query q(db_, tra);
    q.setSql("select XML, TEXT, KIND from EMD where ID = :ID and " + Unsent + "\nwith lock");
    q.setParam("ID", id);
    q.open();
    // An empty result means another transaction already changed the row, and the document is left
    // alone.
    if (q.isEmpty())
        return;
    // The request message is checked first, then the document, then forced failures, and that
    // order decides which message is logged and stored as ERROR.
    QList<Failure> failures = checkRequest(q.field("XML").asBytes(), q.field("TEXT").asBytes(), id);
    // The document itself against its kind's published schema and rules, after the message that
    // carries it.
    if (schemas_)
        failures += schemas_->check(q.field("KIND").asString(), q.field("TEXT").asBytes());
    if (options_.rejectAll)
        failures.append(WrongAlgorithm);
    // postings_ advances only when the option is positive and persists across passes: with 3, the
    // 3rd, 6th, 9th… postings get Unavailable.
    if (options_.unavailableEvery > 0 && ++postings_ % options_.unavailableEvery == 0)
        failures.append(Unavailable);
    fb::Statement st(db_, tra);
    // TS_SEND is set even when the posting fails, while TRY_COUNT, treated as 0 when null, grows
    // only on a failed posting; repeating Unsent makes an update that affects no row count
    // nothing.
    st.setSql("update EMD set TS_SEND = :NOW, TRY_COUNT = coalesce(TRY_COUNT, 0) + :FAILED, "
              "SYNC_RESPONSE = :ACK where ID = :ID and " +
              Unsent);
    st.setParam("NOW", now());
    st.setParam("FAILED", failures.isEmpty() ? 0 : 1);
    st.setParam("ACK", acknowledgment(id, failures));
    st.setParam("ID", id);
    if (st.execute() == 0)
        return;
    ++report_.posted;
    if (!failures.isEmpty())
        ++report_.refusedOnReceipt;
    log_(id + ": отправлен" + (failures.isEmpty() ? QString() : ", ошибка: " + failures.first().message));
}

void Simulator::answer(fb::Transaction& tra, const QString& id) {
    fb::Query q(db_, tra);
    q.setSql("select SYNC_RESPONSE, XML, KIND, DOCUMENTNUMBER from EMD where ID = :ID and " + Unanswered +
             "\nwith lock");
    q.setParam("ID", id);
    q.open();
    if (q.isEmpty())
        return;
    // The failures are read back from the stored acknowledgment rather than checked again, so the
    // result always agrees with what was acknowledged.
    const QList<Failure> failures = acknowledgedFailures(q.field("SYNC_RESPONSE").asBytes());
    if (!failures.isEmpty()) {
        fb::Statement st(db_, tra);
        st.setSql("update EMD set ERROR = :ERROR, TS_RESPONSE = :NOW, TEXT_RESPONSE = :RESULT "
                  "where ID = :ID and " +
                  Unanswered);
        // ERROR keeps only the first failure's message, cut to 255 characters; setting TS_RESPONSE
        // takes the row out of Unanswered, and EMDRID stays null.
        st.setParam("ERROR", failures.first().message.left(255));
        st.setParam("NOW", now());
        st.setParam("RESULT", refusalResult(id, failures));
        st.setParam("ID", id);
        if (st.execute() > 0) {
            ++report_.refused;
            log_(id + ": отказ в регистрации");
        }
        return;
    }
    register_(tra, id, q.field("XML").asBytes(), q.field("KIND").asString(),
              q.field("DOCUMENTNUMBER").asString());
}

void Simulator::register_(fb::Transaction& tra, const QString& id, const QByteArray& request,
                          const QString& kind, const QString& number) {
    // A replacement continues the replaced number: root "A" with version "2" becomes "A/3", while
    // an empty, "0" or non-numeric version gives "A/2". nextNumber still runs and advances the
    // counter.
    const RequestFacts facts = readFacts(request);
    // A replacement continues the numbering of the document it replaces: root/version.
    QString emdrId = nextNumber();
    if (!facts.replaceRoot.isEmpty()) {
        const int version = facts.replaceVersion.isEmpty() ? 1 : facts.replaceVersion.toInt();
        emdrId = facts.replaceRoot + u'/' + QString::number(std::max(version, 1) + 1);
    }
    const QDateTime registered = now();
    fb::Statement st(db_, tra);
    // One timestamp is written to REGISTRATIONDATE, TS_RESPONSE and the result message.
    st.setSql("update EMD set EMDRID = :EMDRID, REGISTRATIONDATE = :NOW, TS_RESPONSE = :NOW, "
              "TEXT_RESPONSE = :RESULT where ID = :ID and " +
              Unanswered);
    st.setParam("EMDRID", emdrId);
    st.setParam("NOW", registered);
    st.setParam("RESULT", registrationResult(id, emdrId, registered));
    st.setParam("ID", id);
    if (st.execute() == 0)
        return;
    ++report_.registered;
    log_(id + ": зарегистрирован под номером " + emdrId);
    // Notices follow only a registration whose update actually changed the row.
    if (options_.notices)
        notice(tra, emdrId, kind, number);
}

// The linked document gets its own new number. Its NOTICE row ties it to the registered number and
// kind, and its file delivery goes to GETFILEFROMVESK. Both inserts share the registration's
// transaction, so a failure here rolls back the registration too.
void Simulator::notice(fb::Transaction& tra, const QString& emdrId, const QString& kind,
                       const QString& number) {
    const QString linked = nextNumber();
    const QDateTime arrived = now();
    fb::Statement st(db_, tra);
    st.setSql("insert into NOTICE (EMDRID, ASSOCIATION_EMDRID, DOCKIND) values (:LINKED, :EMDRID, :KIND)");
    st.setParam("LINKED", linked);
    st.setParam("EMDRID", emdrId);
    st.setParam("KIND", kind);
    st.execute();
    fb::Statement file(db_, tra);
    file.setSql("insert into GETFILEFROMVESK (EMDRID, TS_SEND, TEXT_SEND) values (:LINKED, :NOW, :TEXT)");
    file.setParam("LINKED", linked);
    file.setParam("NOW", arrived);
    file.setParam("TEXT", documentFile(linked, answerDocument(linked, number, arrived)));
    file.execute();
    ++report_.notices;
    log_(emdrId + ": получен связанный документ " + linked);
}

void Simulator::vimis(fb::Transaction& tra, const QString& id) {
    fb::Query q(db_, tra);
    q.setSql("select ID from EMD where ID = :ID and " + ForVimis + "\nwith lock");
    q.setParam("ID", id);
    q.open();
    if (q.isEmpty())
        return;
    const QDateTime when = now();
    fb::Statement st(db_, tra);
    st.setSql("update EMD set TS_VIMIS = :NOW, VIMIS_STATUS = :STATUS, VIMIS_TEXT_RESPONSE = :ANSWER "
              "where ID = :ID and " +
              ForVimis);
    st.setParam("NOW", when);
    st.setParam("STATUS", options_.vimisStatus);
    st.setParam("ANSWER", vimisAnswer(id, options_.vimisStatus, when));
    st.setParam("ID", id);
    if (st.execute() > 0) {
        ++report_.vimis;
        log_(id + ": статус ВИМИС " + options_.vimisStatus);
    }
}

// Register numbers are plain decimal numbers, unique within the run and growing with time.
QString Simulator::nextNumber() {
    // Never goes backwards, and two calls within the same millisecond still differ: with a last
    // value of 1000, a clock of 900 gives 1001, while a clock of 5000 gives 5000.
    lastNumber_ = std::max(lastNumber_ + 1, QDateTime::currentMSecsSinceEpoch());
    return QString::number(lastNumber_);
}

} // namespace simulator
