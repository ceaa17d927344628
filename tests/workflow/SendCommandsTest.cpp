// The sending and error-maintenance commands of the main window: "Отправить все", "Ошибка
// последней отправки", "Очистить ошибки" through a node on loopback, "Сброс попыток",
// "Удалить" and the hand-back for re-signing.

#include "workspace/SendCommands.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "exchange/Register.h"
#include "tests/workflow/LoopbackNode.h"
#include "tests/workflow/WorkflowFixture.h"
#include "workspace/SignCommands.h"

using namespace wf;

namespace {

// Statement the loopback node returns. It resets the sending state of documents that were sent,
// are not registered, and whose error starts with "Непредвиденная". markRejected's default error
// matches this, while "Другая ошибка" does not.
const QString ClearSql = QStringLiteral(
    "update EMD set TS_SEND=null, ERROR=null, TS_RESPONSE=null, TEXT_RESPONSE=null, TRY_COUNT=0, "
    "SYNC_RESPONSE=null where TS_SEND is not null and EMDRID is null and ERROR starting with "
    "'Непредвиденная'");

class SendCommandsTest : public WorkflowTest {
public:
    // A document every employee has signed.
    void insertSigned(const QString& id, const QString& author = QStringLiteral("DOC1")) {
        // Logs in as the doctor for every call, so callers log in again as the employee their test
        // needs.
        insertDocument(id, {"DOC1"}, author);
        login(Who::Doctor);
        list().locate("ID", id);
        loadSigns();
        SignCurrentDocument(*qEmd, *qSigns);
    }
    void markRejected(const QString& id, const QString& error = QStringLiteral("Непредвиденная ошибка")) {
        // Makes the row look sent and refused: signed for the organisation, sent, three attempts,
        // an answer and an error. These are exactly the columns ClearSql and the hand-back reset.
        t.exec("update EMD set TS_MO_SIGN=current_timestamp, TS_SEND=current_timestamp, TRY_COUNT=3, "
               "TS_RESPONSE=current_timestamp, ERROR=:E, SYNC_RESPONSE='<x/>' where ID=:ID",
               {{"ID", id}, {"E", error}});
    }
    fb::Query& at(const QString& id) {
        // Commands act on the list's current row, so the row is made current before qEmd is handed
        // over.
        list().locate("ID", id);
        return *qEmd;
    }
};

TEST_F(SendCommandsTest, SendAllSignsEveryDocumentForTheOrganisation) {
    insertSigned("S1");
    insertSigned("S2");
    login(Who::Chief);
    SendAll(list());
    for (const char* id : {"S1", "S2"}) {
        EXPECT_FALSE(isNull("TS_MO_SIGN", id)) << id;
        // Two signatures verify: the employee's personal one and the organisation's added by
        // SendAll.
        EXPECT_EQ(expectSignaturesVerify(id), 2) << id; // the personal one and the organisation's
    }
    EXPECT_EQ(dialogs.lastText(), "Отправка завершена, отправлено ЭМД: 2.");
    // The list is still open after the command, so the main window keeps showing rows.
    EXPECT_TRUE(qEmd->active());
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

TEST_F(SendCommandsTest, SendAllStopsAtTheFirstRefusalAndKeepsWhatWentBefore) {
    insertSigned("S1");
    // Two signers and no signatures, so SendAll refuses this document; S3 after it must stay
    // unsent, which shows the run stops instead of skipping.
    insertDocument("S2", {"DOC1", "DOC2"}); // nobody signed yet
    insertSigned("S3");
    login(Who::Chief);
    EXPECT_EQ(messageOf([&] { SendAll(list()); }),
              "Этот документ завизировали не все сотрудники!\r\nДо этой ошибки отправлено ЭМД: 1.");
    EXPECT_FALSE(isNull("TS_MO_SIGN", "S1"));
    EXPECT_TRUE(isNull("TS_MO_SIGN", "S2"));
    EXPECT_TRUE(isNull("TS_MO_SIGN", "S3"));
    EXPECT_TRUE(qEmd->active());
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

TEST_F(SendCommandsTest, SendAllChecksTheDateAndTheTokenCredential) {
    insertSigned("S1");
    login(Who::Chief);
    fixToday(QDate(2022, 4, 30));
    // The list is reopened on every way out, the refused checks included.
    fb::Query& shown = list();
    // The list is closed before the call, so its being active afterwards proves the command
    // reopened it even on a refused check.
    shown.close();
    EXPECT_EQ(messageOf([&] { SendAll(shown); }), "Неправильная системная дата на этом компьютере!");
    EXPECT_TRUE(shown.active());
    // The day fixed first fails the system-date check and the next day passes it.
    fixToday(QDate(2022, 5, 1));
    // Without the organisation's right the command is refused whatever the credential: a token
    // key number, whose certificate check would say so too, and a store certificate, which has
    // no such check.
    vesk::login().pSIGN_ORGANIZATION = false;
    for (const QByteArray& sert : {QByteArray(70, '7'), der(Pki::get().organisation)}) {
        vesk::login().pSERT = sert;
        EXPECT_EQ(messageOf([&] { SendAll(list()); }),
                  "У вас нет прав на подпись ЭП организации и отправку в ВЕСК!");
    }
    EXPECT_TRUE(isNull("TS_MO_SIGN", "S1"));
    vesk::login().pSIGN_ORGANIZATION = true;
    // With the right restored, a credential the store does not hold still fails, but with an error
    // other than the rights message and not silently.
    vesk::login().pSERT = QByteArray(71, '7'); // a certificate the store does not hold
    const QString store = messageOf([&] { SendAll(list()); });
    EXPECT_NE(store, "У вас нет прав на подпись ЭП организации и отправку в ВЕСК!");
    EXPECT_NE(store, "no exception");
    EXPECT_TRUE(isNull("TS_MO_SIGN", "S1"));
}

QByteArray ack(const QByteArray& inner) {
    // Wraps a body in a SOAP 1.2 envelope, the form the answers below are parsed from.
    return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>" + inner +
           "</s:Body></s:Envelope>";
}

TEST(LastSendError, TextForEachKindOfAnswer) {
    const QByteArray withError =
        ack("<ns:acknowledgment xmlns:ns=\"urn:x\"><ns:errors><ns:item><ns:code>E1</ns:code>"
            "<ns:message>ЭП сотрудника не верна</ns:message></ns:item></ns:errors></ns:acknowledgment>");
    const QByteArray fault = ack("<s:Fault><s:Reason><s:Text>Нет доступа</s:Text></s:Reason></s:Fault>");
    // 600 bytes past the prefix make the answer longer than 500 characters, so the truncation in
    // the expected text is actually exercised.
    const QByteArray notXml = "Service Unavailable " + QByteArray(600, 'x');
    struct Case {
        QByteArray answer;
        QString text;
    };
    const QList<Case> cases{
        {ack("<acknowledgment><status>ok</status></acknowledgment>"), "Ошибок не найдено."},
        {withError,
         "Сервис вернул ошибку!\r\nЭП сотрудника не верна\r\n" + QString::fromUtf8(withError).left(500)},
        {ack("<acknowledgment><errors/></acknowledgment>"),
         "Сервис вернул ошибку!\r\n" + QString::fromUtf8(ack("<acknowledgment><errors/></acknowledgment>"))},
        {ack("<acknowledgment><errors><item/></errors></acknowledgment>"),
         "Сервис вернул ошибку, но в ответе сервиса не найден текст ошибки!\r\n" +
             QString::fromUtf8(ack("<acknowledgment><errors><item/></errors></acknowledgment>"))},
        {ack("<other/>"), "В ответе сервиса не найден вложенный в Body раздел acknowledgment!\r\n" +
                              QString::fromUtf8(ack("<other/>"))},
        {fault, "Сервис вернул ошибку!\r\nНет доступа\r\n" + QString::fromUtf8(fault)},
        {notXml, "Неправильная структура ответа от сервиса!\rОтвет не является XML.\r\n" +
                     QString::fromUtf8(notXml).left(500)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LastSendErrorText(c.answer), c.text) << c.answer.left(80).toStdString();
}

TEST_F(SendCommandsTest, LastSendErrorIsShownAsAWarning) {
    insertDocument("E1");
    // The warning comes from the stored SYNC_RESPONSE; an acknowledgment without errors gives the
    // "no errors found" text.
    t.exec("update EMD set SYNC_RESPONSE=:R", {{"R", ack("<acknowledgment/>")}});
    login(Who::Doctor);
    ShowLastSendError(at("E1"));
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].text, "Ошибок не найдено.");
    EXPECT_EQ(dialogs.shown()[0].caption, "Ошибка последней отправки");
    EXPECT_EQ(dialogs.shown()[0].icon, vesk::Icon::Warning);
}

TEST_F(SendCommandsTest, ClearErrorsRunsTheNodesStatementForTheOrganisationAndTheEmployee) {
    for (const char* id : {"R1", "R2", "R3"}) {
        // R1 belongs to the doctor; R2 has another author, R3 is moved to another organisation,
        // and R4 carries an error ClearSql does not match.
        insertDocument(id, {"DOC1"}, id == QLatin1String("R2") ? "DOC2" : "DOC1");
        markRejected(id);
    }
    insertDocument("R4");
    markRejected("R4", "Другая ошибка");
    t.exec("update EMD set ORGANIZATION='ORG2' where ID='R3'");

    login(Who::Doctor);
    // The node answers GetClearErrorsSQL with ClearSql, and pKEMBRAAdress points the command at
    // it.
    LoopbackNode node(LoopbackNode::clearingAnswer(ClearSql));
    vesk::login().pKEMBRAAdress = node.url();
    // Only R1 qualifies for the doctor: own author, own organisation, matching error.
    EXPECT_EQ(ClearErrors(list()), 1);
    EXPECT_TRUE(node.request().contains("GetClearErrorsSQL"));
    EXPECT_TRUE(node.request().contains("action=\"GetClearErrorsSQL\""));
    EXPECT_TRUE(isNull("TS_SEND", "R1"));
    EXPECT_EQ(value("select TRY_COUNT from EMD where ID=:ID", "R1").toInt(), 0);
    EXPECT_FALSE(isNull("TS_SEND", "R2")); // another author
    EXPECT_FALSE(isNull("TS_SEND", "R3")); // another organisation
    EXPECT_FALSE(isNull("TS_SEND", "R4")); // an error the node does not clear
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].text, "Очищены ошибки для повторной отправки в ЭМД: 1.");
    EXPECT_EQ(dialogs.shown()[0].caption, "Сообщение");
    EXPECT_EQ(dialogs.busyDepth(), 0);

    markRejected("R1");
    login(Who::Chief);
    LoopbackNode again(LoopbackNode::clearingAnswer(ClearSql));
    vesk::login().pKEMBRAAdress = again.url();
    // The chief is not narrowed to own documents, so R1 and R2 are cleared; R3 stays because its
    // organisation differs.
    EXPECT_EQ(ClearErrors(list()), 2);
    EXPECT_FALSE(isNull("TS_SEND", "R3"));
}

// The node's statement may clear what it likes among the sending state of our organisation's
// documents, and nothing else.
TEST_F(SendCommandsTest, ClearErrorsRunsOnlyAnUpdateOfTheSendingState) {
    for (const char* id : {"R1", "R2", "R3"}) {
        insertDocument(id, {"DOC1"}, id == QLatin1String("R2") ? "DOC2" : "DOC1");
        markRejected(id);
    }
    t.exec("update EMD set ORGANIZATION='ORG2' where ID='R3'");
    login(Who::Doctor);
    const QString refused = "Сервис очистки ошибок вернул недопустимый оператор SQL: ";
    // Each entry tries to step outside an update of the sending columns: stacked statements,
    // comments, execute block, delete, drop, other columns or tables, a subquery, a parenthesis
    // escape, no condition, a stray comma, an unterminated string.
    const QStringList hostile{
        "update EMD set TS_SEND=null where 1=1; delete from EMD",
        "update EMD set TS_SEND=null where 1=1 -- and more",
        "update EMD set TS_SEND=null /* note */ where 1=1",
        "execute block as begin delete from EMD; end",
        "delete from EMD where 1=1",
        "drop table EMD",
        "update EMD set ORGANIZATION='ORG1', TS_SEND=null where 1=1",
        "update EMD set TS_SEND=null, XML=null where 1=1",
        "update SIGNS set TEXT=null where 1=1",
        "update EMD set ERROR=(select first 1 PASSW from S_USER) where 1=1",
        "update EMD set ERROR=null where 1=1) or (1=1",
        "update EMD set TS_SEND=null",
        "update EMD set TS_SEND=null, where 1=1",
        "update EMD set TS_SEND=null where ERROR='не закрыта",
    };
    // Every one is refused with the same prefix and changes no row.
    for (const QString& sql : hostile) {
        LoopbackNode node(LoopbackNode::clearingAnswer(sql));
        vesk::login().pKEMBRAAdress = node.url();
        EXPECT_TRUE(messageOf([&] { ClearErrors(list()); }).startsWith(refused)) << sql.toStdString();
        for (const char* id : {"R1", "R2", "R3"})
            EXPECT_FALSE(isNull("TS_SEND", id)) << sql.toStdString() << id;
    }
    // An "or" in the node's condition stays inside it: our conditions still narrow the update.
    LoopbackNode node(LoopbackNode::clearingAnswer(
        "UPDATE emd SET emd.TS_SEND = NULL, TRY_COUNT = 0, ERROR = NULL "
        "WHERE ERROR is not null or ID in ('R2', 'R3')"));
    vesk::login().pKEMBRAAdress = node.url();
    EXPECT_EQ(ClearErrors(list()), 1);
    EXPECT_TRUE(isNull("TS_SEND", "R1"));
    EXPECT_FALSE(isNull("TS_SEND", "R2"));
    EXPECT_FALSE(isNull("TS_SEND", "R3"));
}

TEST_F(SendCommandsTest, ClearErrorsChangesNothingWhenTheNodeFails) {
    insertDocument("R1");
    markRejected("R1");
    login(Who::Admin);
    struct Case {
        const char* name;
        QByteArray answer;
        // The failing-statement case checks only that some exception arrives, since its text comes
        // from the database.
        QString message; // empty: any message
    };
    const QList<Case> cases{
        {"garbage", LoopbackNode::http("not xml at all"),
         "Неправильная структура ответа от сервиса!\rОтвет не является XML."},
        {"no response element", LoopbackNode::http(ack("<Other/>")),
         "В ответе сервиса не найден вложенный в Body раздел GetClearErrorsSQLResponse!"},
        {"no SQLText", LoopbackNode::http(ack("<GetClearErrorsSQLResponse/>")),
         "В ответе сервиса не найден раздел Body\\GetClearErrorsSQLResponse\\SQLText!"},
        {"fault", LoopbackNode::http(ack("<s:Fault><faultstring>Занято</faultstring></s:Fault>")),
         "Сервис вернул ошибку!\r\nЗанято"},
        {"failing statement", LoopbackNode::clearingAnswer("update EMD set TRY_COUNT=0 where TRY_COUNT='много'"),
         {}},
    };
    for (const Case& c : cases) {
        LoopbackNode node(c.answer);
        vesk::login().pKEMBRAAdress = node.url();
        const QString message = messageOf([&] { ClearErrors(list()); });
        if (c.message.isEmpty())
            EXPECT_NE(message, "no exception") << c.name;
        else
            EXPECT_EQ(message, c.message) << c.name;
        EXPECT_FALSE(isNull("TS_SEND", "R1")) << c.name;
        EXPECT_EQ(dialogs.busyDepth(), 0) << c.name;
    }
    // A node that is down: nothing listens on the port any more.
    QString down;
    {
        LoopbackNode node(LoopbackNode::http(""));
        down = node.url();
    }
    vesk::login().pKEMBRAAdress = down;
    EXPECT_NE(messageOf([&] { ClearErrors(list()); }), "no exception");
    EXPECT_FALSE(isNull("TS_SEND", "R1"));
    // No failure produced a dialog; each one reached the caller as an exception.
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(SendCommandsTest, ResetAndDeleteRefuseASentDocument) {
    insertDocument("X1");
    t.exec("update EMD set TS_SEND='13.12.2026 10:20:30', TRY_COUNT=4");
    login(Who::Admin);
    // The refusal repeats TS_SEND in the form it was written, and both commands leave the row and
    // its attempt count as they were.
    EXPECT_EQ(messageOf([&] { ResetTryCount(at("X1")); }),
              "Сбросить попытки нельзя, так как этот документ уже отправлен в ВЕСК 13.12.2026 10:20:30!");
    EXPECT_EQ(messageOf([&] { DeleteDocument(at("X1")); }),
              "Удалить нельзя, так как этот документ уже отправлен в ВЕСК 13.12.2026 10:20:30!");
    EXPECT_EQ(value("select TRY_COUNT from EMD where ID=:ID", "X1").toInt(), 4);
    EXPECT_TRUE(value("select ID from EMD where ID=:ID", "X1").isValid());
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(SendCommandsTest, ResetSetsTheAttemptsToZero) {
    insertDocument("X1");
    t.exec("update EMD set TRY_COUNT=7");
    login(Who::Admin);
    ResetTryCount(at("X1"));
    EXPECT_EQ(value("select TRY_COUNT from EMD where ID=:ID", "X1").toInt(), 0);
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(SendCommandsTest, DeleteAsksFirst) {
    insertDocument("X1");
    login(Who::Doctor);
    // Answering No keeps the row; the question uses the Yes/No buttons and the "Подтверждение"
    // caption.
    dialogs.answerMessage(false);
    DeleteDocument(at("X1"));
    EXPECT_TRUE(value("select ID from EMD where ID=:ID", "X1").isValid());
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].text, "Удалить этот документ?");
    EXPECT_EQ(dialogs.shown()[0].caption, "Подтверждение");
    EXPECT_EQ(dialogs.shown()[0].buttons, vesk::Buttons::YesNo);

    dialogs.answerMessage(true);
    DeleteDocument(at("X1"));
    EXPECT_FALSE(value("select ID from EMD where ID=:ID", "X1").isValid());
    // Deleting the document leaves no SIGNS row behind, and the list is refreshed to the empty
    // table.
    EXPECT_EQ(t.scalar("select count(*) from SIGNS").toInt(), 0);
    EXPECT_EQ(qEmd->recordCount(), 0);
}

// The sending service posts the document while the user reads the question: the delete leaves
// the posted document alone.
TEST_F(SendCommandsTest, DocumentPostedWhileDeleteAsksStaysUnchanged) {
    insertDocument("X1");
    login(Who::Doctor);
    dialogs.answerMessage(true);
    // onMessage runs while the question is shown, so the row is marked sent between the question
    // and the delete. The delete must test TS_SEND when it runs, not rely on what it read before
    // asking.
    dialogs.onMessage = [&] { t.exec("update EMD set TS_SEND=current_timestamp where ID='X1'"); };
    DeleteDocument(at("X1"));
    EXPECT_TRUE(value("select ID from EMD where ID=:ID", "X1").isValid());
    EXPECT_FALSE(isNull("TS_SEND", "X1"));
}

class ResigningTest : public SendCommandsTest {
public:
    void insertRefused(const QString& id, const QString& sender = QStringLiteral("emdr-rmis-001"),
                       const QString& error = QStringLiteral(
                           "ЭП сотрудника не верна: Алгоритм ключа не соответствует алгоритму подписи")) {
        // Signed by the doctor and refused with the key-algorithm error from sender emdr-rmis-001
        // unless another sender or error is given.
        insertSigned(id);
        markRejected(id, error);
        t.exec("update EMD set SENDER_SYSTEM=:S where ID=:ID", {{"S", sender}, {"ID", id}});
    }
};

TEST_F(ResigningTest, HandsBackOnlyTheDocumentsRefusedForTheKeyAlgorithm) {
    insertRefused("K1");
    insertRefused("K2", "Farmo");
    insertRefused("K3", "other-system");
    insertRefused("K4", "emdr-rmis-001", "ЭП сотрудника не верна: сертификат отозван");
    insertRefused("K5");
    // Sixty-one days old falls outside the hand-back's window.
    t.exec("update EMD set TS=current_date-61 where ID='K5'");
    insertRefused("K6");
    t.exec("update EMD set EMDRID='R-1' where ID='K6'");
    insertRefused("K7");
    // A request carrying pluggableAttributes is not handed back.
    t.exec("update EMD set XML=:X where ID='K7'",
           {{"X", storedXml("K7").replace("</emdr:kind>", "</emdr:kind><emdr:pluggableAttributes/>")}});
    login(Who::Admin);
    // K1 and K2 qualify: their sending state and the employee's signature are cleared, while the
    // organisation's signature time stays.
    EXPECT_EQ(ClearErrorsForResigning(list()), 2);
    for (const char* id : {"K1", "K2"}) {
        EXPECT_TRUE(isNull("TS_SEND", id)) << id;
        EXPECT_TRUE(isNull("ERROR", id)) << id;
        EXPECT_TRUE(isNull("SYNC_RESPONSE", id)) << id;
        EXPECT_FALSE(isNull("TS_MO_SIGN", id)) << id;
        EXPECT_EQ(value("select TRY_COUNT from EMD where ID=:ID", id).toInt(), 0);
        EXPECT_TRUE(signatureOf(id, "DOC1").isEmpty()) << id;
    }
    for (const char* id : {"K3", "K4", "K5", "K6", "K7"}) {
        EXPECT_FALSE(isNull("TS_SEND", id)) << id;
        EXPECT_FALSE(signatureOf(id, "DOC1").isEmpty()) << id;
    }
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].text, "Обработано ЭМД: 2.");
    // The accepted sender list holds four systems, emdr-rmis-001 and Farmo among them.
    EXPECT_EQ(vesk::reg::resigningSenderSystems().size(), 4);
}

// Hand-back and reset are the local administrator's: anyone else is refused before anything is
// read or changed, as the main window no longer offers them.
TEST_F(ResigningTest, OthersAreRefusedAndNothingChanges) {
    insertRefused("K1");
    t.exec("update EMD set TRY_COUNT=5 where ID='K1'");
    // Each non-admin role is refused both commands with the same text, and the row, its signature
    // and its attempt count stay as they were.
    for (Who who : {Who::Doctor, Who::Nurse, Who::Chief}) {
        login(who);
        fb::Query& shown = list();
        EXPECT_EQ(messageOf([&] { ClearErrorsForResigning(shown); }), "Недостаточно прав для этой команды.");
        EXPECT_EQ(messageOf([&] { ResetTryCount(at("K1")); }), "Недостаточно прав для этой команды.");
        EXPECT_FALSE(isNull("TS_SEND", "K1"));
        EXPECT_FALSE(signatureOf("K1", "DOC1").isEmpty());
        EXPECT_EQ(value("select TRY_COUNT from EMD where ID=:ID", "K1").toInt(), 5);
    }
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(ResigningTest, AllOrNothingWhenARowIsLocked) {
    insertRefused("K1");
    insertRefused("K2");
    // The update runs in the test's own transaction and holds K2's row lock until that transaction
    // ends.
    fb::Statement lock(t.db(), t.tra());
    lock.setSql("update EMD set TRY_COUNT=9 where ID='K2'");
    lock.execute();
    login(Who::Admin);
    // The conflict on K2 must also undo K1, so the hand-back runs as one transaction.
    expectLockConflict([&] { ClearErrorsForResigning(list()); });
    // Rolling back releases the lock and the test's uncommitted update before the state is read.
    t.tra().rollbackRetaining();
    for (const char* id : {"K1", "K2"}) {
        EXPECT_FALSE(isNull("TS_SEND", id)) << id;
        EXPECT_FALSE(signatureOf(id, "DOC1").isEmpty()) << id;
    }
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

} // namespace
