/*
 * Main-window commands on the document list qEmd: send every listed document, show the stored
 * answer of the last send, clear send errors with the statement the service node hands out, reset
 * tries, delete a document, and hand refused documents back for re-signing. Each command that
 * changes documents checks the login's rights before doing anything. Once documents change, the
 * command reopens the list so it shows the database's state. Clearing runs in its own cancellable
 * transaction; the hand-back commits or rolls back as one.
 */
#include "workspace/SendCommands.h"

#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/Helpers.h"
#include "core/LoginState.h"
#include "core/RulesCheck.h"
#include "core/Settings.h"
#include "core/fb/Cancellable.h"
#include "exchange/Register.h"
#include "exchange/SendToVESK.h"
#include "exchange/Soap.h"
#include "exchange/WSRequest.h"
#include "signature/CertChecks.h"
#include "signature/Crypt.h"
#include "signature/Signer.h"
#include "workspace/ClearingStatement.h"
#include "workspace/Folders.h"
#include "workspace/SchemaCheck.h"
#include "workspace/SignCommands.h"

using namespace vesk;

namespace {

// Closing and opening again re-reads the list from the database, so changes made through other
// statements show up.
void reopen(fb::Query& qEmd) {
    qEmd.close();
    qEmd.open();
}

// Reopens the list on every way out of a command.
class ReopenOnExit {
public:
    explicit ReopenOnExit(fb::Query& q) : q_(q) {}
    // This destructor also runs while an exception unwinds. An exception escaping it then would
    // terminate the program, so a failing reopen is swallowed here.
    ~ReopenOnExit() {
        try {
            reopen(q_);
        } catch (const std::exception&) {
            // A failing reopen leaves the list closed; the command's own error matters more.
        }
    }
    ReopenOnExit(const ReopenOnExit&) = delete;
    ReopenOnExit& operator=(const ReopenOnExit&) = delete;

private:
    fb::Query& q_;
};

QString currentId(const fb::Query& qEmd) {
    return qEmd.field(QStringLiteral("ID")).asString();
}

// The sending time of the document as the database has it now; empty while unsent.
QString sentAt(const QString& id) {
    fb::Query q(DM->Database, DM->Transaction);
    q.setSql(QStringLiteral("SELECT TS_SEND FROM EMD WHERE ID=:ID"));
    q.setParam(QStringLiteral("ID"), id);
    q.open();
    // A missing row for the ID also reads as unsent.
    return q.isEmpty() ? QString() : q.field(QStringLiteral("TS_SEND")).asString();
}

// Asks the service node at the login's address for GetClearErrorsSQL and returns the text of
// Body/GetClearErrorsSQLResponse/SQLText. Each missing level raises with the path it lacked.
QString clearingStatement() {
    const QByteArray answer = WSRequest(vesk::login().pKEMBRAAdress, QStringLiteral("GetClearErrorsSQL"),
                                        reg::GetClearErrorsSQLRequest());
    const XmlDocument doc = XmlDocument::parse(answer);
    xmlNodePtr response =
        SelectNode(CheckFaultAndGetBody(doc.documentElement()), QStringLiteral("GetClearErrorsSQLResponse"));
    if (!response)
        raise(
            QStringLiteral("В ответе сервиса не найден вложенный в Body раздел GetClearErrorsSQLResponse!"));
    xmlNodePtr sqlText = SelectNode(response, QStringLiteral("SQLText"));
    if (!sqlText)
        raise(QStringLiteral("В ответе сервиса не найден раздел Body\\GetClearErrorsSQLResponse\\SQLText!"));
    return nodeText(sqlText);
}

// Runs the clearing in a transaction of its own under the time limit, behind the wait window with
// "Отмена": a statement the engine cannot finish in time is cancelled on the server and rolled
// back, and the user is told that nothing changed.
qint64 runClearing(const ws::BoundStatement& run) {
    fb::Params params;
    for (const auto& [name, value] : run.params)
        params.set(name, value);
    // The same setting value feeds the time limit and the timeout message, so the two always
    // agree.
    const int seconds = settingNumber(Setting::ClearErrorsSeconds);
    fb::WriteOutcome outcome;
    {
        // The wait window lives only in this block, so it is closed before any refusal below is
        // raised.
        CancellableWait wait(QStringLiteral("Очистка ошибок для повторной отправки..."));
        // The callback is how the statement learns of "Отмена": the statement keeps going only
        // while the wait window says it should.
        outcome = fb::executeCancellable(DM->Database, run.sql, params, std::chrono::seconds(seconds),
                                         [&wait] { return wait.goesOn(); });
    }
    // Only Committed reaches the return with the count of changed rows. The other two ends raise,
    // so a rolled-back clearing never reports a count.
    switch (outcome.end) {
    case fb::WriteEnd::Committed:
        break;
    case fb::WriteEnd::Cancelled:
        raise(QStringLiteral("Очистка ошибок прервана пользователем. Ошибки не очищены, документы не "
                             "изменены."));
    case fb::WriteEnd::TimedOut:
        raise(QStringLiteral("Очистка ошибок остановлена: оператор сервиса выполняется дольше %1 с (предел "
                             "задает настройка %2). Ошибки не очищены, документы не изменены.")
                  .arg(seconds)
                  .arg(settingRangeText(Setting::ClearErrorsSeconds)));
    }
    return outcome.changed;
}

} // namespace

int SendAll(fb::Query& qEmd) {
    // The organisation signature is the organisation signer's, whichever credential he signs with.
    if (!vesk::login().pSIGN_ORGANIZATION)
        raise(QStringLiteral("У вас нет прав на подпись ЭП организации и отправку в ВЕСК!"));
    // Both rights checks come before the guard below is built, so a refused user leaves the list
    // as it was.
    requireRight(ws::AccountMaySend(vesk::login().pAccount));
    ReopenOnExit reopenList(qEmd);
    CheckSystemDate();
    // Whatever the credential: a personal certificate in the store signs nothing for the organisation.
    CheckOrgSertificate();
    WaitCursor wait;
    fb::KeepPrepared keep(DM->Database);
    SigningCommand command;
    // A document the rules refuse is passed over and named at the end; any other failure ends
    // the command.
    vesk::ws::PassedOver passedOver(
        QStringLiteral("Не отправлены документы, не прошедшие проверку по правилам ФЛК СЭМД"));
    int sent = 0;
    // Rows are visited by position; setRecNo makes each row the current record that
    // CurrentDocument reads.
    for (int row = 0; row < qEmd.recordCount(); ++row) {
        qEmd.setRecNo(row);
        const Document d = CurrentDocument(qEmd);
        const SendResult result = SendDocument(d);
        // A deleted document counts neither as sent nor as passed over.
        if (result.outcome == SendOutcome::Sent)
            ++sent;
        else if (result.outcome == SendOutcome::Deleted)
            continue;
        else if (IsRulesRefusal(result.reason))
            passedOver.add(result.reason, d.number);
        else
            raise(sent == 0
                      ? result.reason
                      : result.reason + QStringLiteral("\r\nДо этой ошибки отправлено ЭМД: %1.").arg(sent));
    }
    // The count covers this run only. For example, 3 sent and 2 passed over gives "отправлено ЭМД:
    // 3." followed by the passed-over text, shown as a warning.
    const QString done = QStringLiteral("Отправка завершена, отправлено ЭМД: %1.").arg(sent);
    if (passedOver.text().isEmpty())
        ui().inform(done);
    else
        ui().message(done + QStringLiteral("\r\n\r\n") + passedOver.text(), QStringLiteral("Сообщение"),
                     Icon::Warning, Buttons::Ok);
    return sent;
}

// The decoded answer is made outside the try so the handler can show it. Every failure raises
// inside the try, including a found error message, and comes out of the handler as that message
// plus the first 500 characters of the answer. Only an answer without an errors section returns
// without the raw text.
QString LastSendErrorText(const QByteArray& syncResponse) {
    const QString decoded = QString::fromUtf8(syncResponse);
    try {
        const XmlDocument doc = XmlDocument::parse(syncResponse);
        xmlNodePtr ack =
            SelectNode(CheckFaultAndGetBody(doc.documentElement()), QStringLiteral("acknowledgment"));
        if (!ack)
            raise(QStringLiteral("В ответе сервиса не найден вложенный в Body раздел acknowledgment!"));
        xmlNodePtr errors = SelectNode(ack, QStringLiteral("errors"));
        if (!errors)
            return QStringLiteral("Ошибок не найдено.");
        xmlNodePtr item = SelectNode(errors, QStringLiteral("item"));
        if (!item)
            raise(QStringLiteral("Сервис вернул ошибку!"));
        xmlNodePtr message = SelectNode(item, QStringLiteral("message"));
        if (!message)
            raise(QStringLiteral("Сервис вернул ошибку, но в ответе сервиса не найден текст ошибки!"));
        raise(QStringLiteral("Сервис вернул ошибку!\r\n") + nodeText(message));
    } catch (const std::exception& e) {
        return messageOf(e) + QStringLiteral("\r\n") + decoded.left(500);
    }
}

void ShowLastSendError(fb::Query& qEmd) {
    QString text;
    {
        WaitCursor wait;
        // The wait cursor covers only the parsing, not the message box.
        text = LastSendErrorText(qEmd.field(QStringLiteral("SYNC_RESPONSE")).asBytes());
    }
    ui().message(text, QStringLiteral("Ошибка последней отправки"), Icon::Warning, Buttons::Ok);
}

qint64 ClearErrors(fb::Query& qEmd) {
    requireRight(ws::AccountMayClearErrors(vesk::login().pAccount));
    qint64 cleared = 0;
    {
        WaitCursor wait;
        // Choosing what to clear is the node's job; its statement is read into a tree of the one
        // shape that job needs, and what runs is written from that tree, limited to unregistered
        // documents of our organisation (and to the employee's own) outside the node's condition.
        const ws::SqlNode update = ws::ParseClearingStatement(clearingStatement());
        // Without a signer the clearing is not limited to one employee. Only someone who is
        // neither a local administrator nor the organisation signer is limited to their own
        // documents.
        std::optional<QString> signer;
        if (!vesk::login().pLocalAdmin && !vesk::login().pSIGN_ORGANIZATION)
            signer = vesk::login().pSIGNER_ID;
        cleared = runClearing(ws::ClearingStatementToRun(update, vesk::login().pORGANIZATION_ID, signer));
        // Runs only after a committed clearing, because a raise from runClearing leaves this block
        // first.
        reopen(qEmd);
    }
    ui().inform(QStringLiteral("Очищены ошибки для повторной отправки в ЭМД: %1.").arg(cleared));
    return cleared;
}

void ResetTryCount(fb::Query& qEmd) {
    // Both the local-administrator flag and the account's right are required.
    requireRight(vesk::login().pLocalAdmin && ws::AccountMayResetTries(vesk::login().pAccount));
    const QString id = currentId(qEmd);
    // This check gives a readable refusal that names the send time. The update's own TS_SEND
    // condition still leaves a document sent in the meantime unchanged.
    if (const QString sent = sentAt(id); !sent.isEmpty())
        raise(QStringLiteral("Сбросить попытки нельзя, так как этот документ уже отправлен в ВЕСК ") + sent +
              QStringLiteral("!"));
    RunQuery(QStringLiteral("update EMD set TRY_COUNT=0 WHERE TS_SEND is null and ID=:ID"), true,
             {{QStringLiteral("ID"), id}});
    reopen(qEmd);
}

void DeleteDocument(fb::Query& qEmd) {
    requireRight(ws::AccountMayDelete(vesk::login().pAccount));
    const QString id = currentId(qEmd);
    if (const QString sent = sentAt(id); !sent.isEmpty())
        raise(QStringLiteral("Удалить нельзя, так как этот документ уже отправлен в ВЕСК ") + sent +
              QStringLiteral("!"));
    // The confirmation comes only after the rights and sent checks, so a refused delete asks
    // nothing.
    if (!ui().confirm(QStringLiteral("Удалить этот документ?")))
        return;
    RunQuery(QStringLiteral("DELETE FROM EMD WHERE TS_SEND is null and ID=:ID"), true,
             {{QStringLiteral("ID"), id}});
    reopen(qEmd);
}

namespace {

QStringList refusedForKeyAlgorithm() {
    fb::Query q(DM->Database, DM->Transaction);
    // Picks this organisation's documents from the last 60 days that were sent, have TS_MO_SIGN
    // set and no register ID, came from the re-signing sender systems, have XML without
    // pluggableAttributes, and have an ERROR naming both the employee signature and the
    // key-algorithm mismatch.
    q.setSql(
        QStringLiteral("select ID from EMD WHERE TS_SEND is not null and cast(EMDRID as varchar(30)) is null "
                       "and TS_MO_SIGN is not null and XML not containing 'pluggableAttributes' "
                       "and SENDER_SYSTEM in (:SYSTEM1, :SYSTEM2, :SYSTEM3, :SYSTEM4) and TS>current_date-60 "
                       "and ERROR starting with 'ЭП сотрудника не верна' "
                       "and ERROR containing 'Алгоритм ключа не соответствует алгоритму подписи' "
                       "and ORGANIZATION=:ORGANIZATION"));
    const QStringList systems = reg::resigningSenderSystems();
    // Binds the systems in list order to SYSTEM1, SYSTEM2 and so on.
    for (int i = 0; i < systems.size(); ++i)
        q.setParam(QStringLiteral("SYSTEM%1").arg(i + 1), systems[i]);
    q.setParam(QStringLiteral("ORGANIZATION"), vesk::login().pORGANIZATION_ID);
    q.open();
    QStringList ids;
    for (int row = 0; row < q.recordCount(); ++row)
        ids << q.at(row, QStringLiteral("ID")).asString();
    return ids;
}

// Empties every signature of the document (time and text), then its send state, with TRY_COUNT
// back to 0. Nothing is committed here; the caller commits.
void handBack(const QString& id) {
    fb::Statement st(DM->Database, DM->Transaction);
    st.setParam(QStringLiteral("ID"), id);
    st.setSql(QStringLiteral("update signs set TS_SIGN=null, text=null where EMDID=:ID"));
    st.execute();
    st.setSql(QStringLiteral("update EMD EMD1 set TS_SEND=null, ERROR=null, TS_RESPONSE=null, "
                             "TEXT_RESPONSE=null, TRY_COUNT=0, SYNC_RESPONSE=null, TS_GETDOCUMENTFILE=null "
                             "where ID=:ID"));
    st.execute();
}

} // namespace

int ClearErrorsForResigning(fb::Query& qEmd) {
    requireRight(vesk::login().pLocalAdmin && ws::AccountMayHandBack(vesk::login().pAccount));
    int count = 0;
    {
        WaitCursor wait;
        try {
            // All IDs are read before the first change is made.
            for (const QString& id : refusedForKeyAlgorithm()) {
                handBack(id);
                ++count;
            }
            // One commit covers all documents. Any failure rolls everything back and rethrows, so
            // no count is reported and the list is not reopened.
            DM->Transaction.commitRetaining();
        } catch (...) {
            DM->Transaction.rollbackRetainingQuietly();
            throw;
        }
        reopen(qEmd);
    }
    ui().inform(QStringLiteral("Обработано ЭМД: %1.").arg(count));
    return count;
}
