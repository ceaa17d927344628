// Automatic sending: counters, log, ten attempts per document, the stop request between
// attempts, and the selection by right.

#include "exchange/AutoSendRun.h"
#include "core/LoginState.h"
#include "exchange/SendToVESK.h"
#include "signature/Signer.h"
#include "tests/workflow/WorkflowFixture.h"
#include "workspace/SignCommands.h"

using namespace wf;

namespace {

// Records everything the run shows. all starts at -2, so the -1 that the runs below report can be
// told apart from no call at all.
class View : public vesk::AutoSendView {
public:
    void showState(const QString& text) override { states << text; }
    void addLog(const QString& line) override { log << line; }
    // The comma expression assigns all four counters.
    void showCounters(int a, int s, int t, int e) override { all = a, sent = s, tries = t, errors = e; }
    void showProgress(int position, int maximum) override { progress << qMakePair(position, maximum); }
    void showRunning(bool r) override { running << r; }
    void disableStop() override { stopDisabled = true; }
    void documentDone(const QString& number, vesk::SendOutcome outcome, const QString&) override {
        done << qMakePair(number, outcome);
    }

    QStringList states, log;
    QList<QPair<QString, vesk::SendOutcome>> done;
    int all = -2, sent = -1, tries = -1, errors = -1;
    QList<QPair<int, int>> progress;
    QList<bool> running;
    bool stopDisabled = false;
};

class AutoSendRunTest : public WorkflowTest {
public:
    // The global signers are saved here and restored in the destructor, so failFirst's replacement
    // never reaches another test.
    AutoSendRunTest() { saved = vesk::signers(); }
    ~AutoSendRunTest() override { vesk::signers() = saved; }

    // Adds a document by DOC1 and marks its signature as made, with text "sig", which makes it a
    // candidate for sending.
    void insertSigned(const QString& id, const QString& author = QStringLiteral("DOC1")) {
        insertDocument(id, {"DOC1"}, author);
        t.exec("update SIGNS set TS_SIGN=current_timestamp, TEXT=:T where EMDID=:ID",
               {{"T", QByteArray("sig")}, {"ID", id}});
    }
    // The organisation's token refuses (cancelled PIN) the first `failures` signatures.
    void failFirst(int failures) {
        // Wraps the saved token signer. Each call increments signCalls, the first `failures` calls
        // return nothing, and later calls sign for real: failFirst(2) refuses calls 1 and 2 and
        // signs on call 3.
        auto real = saved.tokenSign;
        vesk::signers().tokenSign = [this, failures, real](const QByteArray& text,
                                                           const vesk::SignerIdentity& who, QString& pin) {
            return ++signCalls <= failures ? std::nullopt : real(text, who, pin);
        };
    }
    // Text of the last dialog shown, which is the run's summary, or empty when none was shown.
    QString summary() const { return dialogs.shown().isEmpty() ? QString() : dialogs.shown().last().text; }
    int logCount(const QString& start) const {
        int n = 0;
        for (const QString& line : view.log)
            n += line.startsWith(start) ? 1 : 0;
        return n;
    }

    vesk::Signers saved;
    int signCalls = 0;
    View view;
};

TEST_F(AutoSendRunTest, NothingToSend) {
    login(Who::Chief);
    vesk::AutoSendRun run(view);
    run.StartSendVESK();
    EXPECT_EQ(summary(), "Отправка завершена, отправлено ЭМД: 0.");
    EXPECT_EQ(dialogs.shown().last().caption, "Сообщение");
    // A line of 31 '=' opens the session in the log, followed by the session header.
    EXPECT_EQ(view.log.first(), QString(31, '='));
    EXPECT_TRUE(view.log[1].startsWith("Сеанс отправки "));
    EXPECT_EQ(view.log.last(), "Отправка завершена.");
    EXPECT_EQ(view.states.first(), "Запуск отправки...");
    EXPECT_EQ(view.states.last(), "Отправка завершена");
    // The view is told that the run started and then that it ended.
    EXPECT_EQ(view.running, (QList<bool>{true, false}));
    // -1 rather than the initial -2, so showCounters was called.
    EXPECT_EQ(view.all, -1);
    EXPECT_EQ(view.progress.last().first, 0);
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

TEST_F(AutoSendRunTest, CountsAttemptsErrorsAndSuccesses) {
    struct Case {
        int failures, tries, errors, sent;
        QString summary;
    };
    // Each attempt the token refuses costs one try and one error, so 2 failures give 3 tries. With
    // 100 failures the attempts stop at ten, the document stays unsent and the summary adds the
    // failure line.
    const QList<Case> cases{
        {0, 1, 0, 1, "Отправка завершена, отправлено ЭМД: 1."},
        {2, 3, 2, 1, "Отправка завершена, отправлено ЭМД: 1."},
        {100, 10, 10, 0, "Отправка завершена, отправлено ЭМД: 0.\r\nНе удалось отправить ЭМД: 1!"},
    };
    insertSigned("A1");
    login(Who::Chief);
    for (const Case& c : cases) {
        // Clearing TS_MO_SIGN makes A1 sendable again for each case.
        t.exec("update EMD set TS_MO_SIGN=null");
        signCalls = 0;
        failFirst(c.failures);
        View fresh;
        // Assigning a fresh View restores the empty records and the initial counters.
        view = fresh;
        vesk::AutoSendRun run(view);
        run.StartSendVESK();
        EXPECT_EQ(run.tries(), c.tries) << c.failures;
        EXPECT_EQ(view.tries, c.tries) << c.failures;
        EXPECT_EQ(view.errors, c.errors) << c.failures;
        EXPECT_EQ(view.sent, c.sent) << c.failures;
        EXPECT_EQ(summary(), c.summary) << c.failures;
        EXPECT_EQ(logCount("Ошибка при отправке (A1): Подпись не произведена!"), c.errors);
        EXPECT_EQ(logCount("Отправлено успешно (A1) "), c.sent);
        // TS_MO_SIGN is set only when the document was sent.
        EXPECT_EQ(isNull("TS_MO_SIGN", "A1"), c.sent == 0);
        EXPECT_TRUE(view.progress.contains(qMakePair(1, 1)));
    }
    // The organisation's signature; the personal one is a stand-in here.
    const vesk::XmlDocument stored = vesk::XmlDocument::parse(storedXml("A1"));
    // The stored request is parsed down to the organisation's signature, whose data is decoded
    // from Base64 and must verify.
    xmlNodePtr org =
        SelectNode(SelectNode(CheckFaultAndGetBody(stored.documentElement()), "registerDocumentRequest"),
                   "orgSignature");
    EXPECT_TRUE(verifies(DecodeBase64_UTF8(vesk::nodeText(SelectNode(org, "data")))));
}

TEST_F(AutoSendRunTest, StopTakesEffectBeforeTheNextAttemptWithoutSummary) {
    insertSigned("A1");
    insertSigned("A2");
    login(Who::Chief);
    vesk::AutoSendRun run(view);
    // The hook runs at each event processing, and the second processing requests the stop.
    dialogs.onProcessEvents = [&] {
        if (dialogs.processed == 2)
            run.requestStop();
    };
    run.StartSendVESK();
    // Only one try is made and one document sent; the second document is never attempted.
    EXPECT_EQ(run.tries(), 1);
    EXPECT_EQ(view.sent, 1);
    // A stopped run shows no summary dialog.
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_TRUE(view.stopDisabled);
    EXPECT_TRUE(view.log.contains("<<Отправка остановлена пользователем>>"));
    EXPECT_TRUE(view.states.contains("Идет отмена Отправки..."));
    EXPECT_EQ(view.log.last(), "Отправка завершена.");
    EXPECT_FALSE(run.running());
    // Stopping does not ask for the window to close.
    EXPECT_FALSE(run.WantClose);
    EXPECT_EQ(t.scalar("select count(*) from EMD where TS_MO_SIGN is not null").toInt(), 1);
}

// A document deleted on another workstation during the run is logged as what happened, is not
// counted as sent and costs no further attempt.
TEST_F(AutoSendRunTest, ADocumentDeletedDuringTheRunIsNotCountedAsSent) {
    insertSigned("D1");
    insertSigned("D2");
    login(Who::Chief);
    vesk::AutoSendRun run(view);
    // At the first event processing, another connection deletes D1 while the run is under way.
    dialogs.onProcessEvents = [&] {
        if (dialogs.processed == 1)
            other("delete from EMD where ID='D1'");
    };
    run.StartSendVESK();
    EXPECT_EQ(view.all, -1);
    EXPECT_EQ(run.sent(), 1);
    // Each document costs one try. D1 ends as Deleted and is not counted as an error, yet the
    // summary counts it as one unsent document.
    EXPECT_EQ(run.tries(), 2);
    EXPECT_EQ(run.errors(), 0);
    EXPECT_EQ(logCount("Документ удалён, не отправлен (D1) "), 1) << view.log.join('\n').toStdString();
    EXPECT_EQ(logCount("Отправлено успешно (D1)"), 0);
    EXPECT_EQ(logCount("Отправлено успешно (D2) "), 1);
    EXPECT_TRUE(view.done.contains(qMakePair(QString("D1"), vesk::SendOutcome::Deleted)));
    EXPECT_TRUE(view.done.contains(qMakePair(QString("D2"), vesk::SendOutcome::Sent)));
    EXPECT_EQ(summary(), "Отправка завершена, отправлено ЭМД: 1.\r\nНе удалось отправить ЭМД: 1!");
    EXPECT_FALSE(isNull("TS_MO_SIGN", "D2"));
}

TEST_F(AutoSendRunTest, OrdinaryEmployeeSendsOnlyDocumentsHeWrote) {
    insertSigned("A1", "DOC1");
    insertSigned("A2", "DOC2");
    insertSigned("A3", "DOC1");
    insertDocument("A4", {"DOC1"}, "DOC1"); // not yet signed
    // A3 already has TS_SEND.
    t.exec("update EMD set TS_SEND=current_timestamp where ID='A3'");
    login(Who::Chief);
    // Without the right to sign for the organisation and with signer DOC1, only A1 qualifies: A2
    // is DOC2's, A3 was already sent and A4 is unsigned.
    vesk::login().pSIGN_ORGANIZATION = false;
    vesk::login().pSIGNER_ID = "DOC1";
    vesk::AutoSendRun run(view);
    run.StartSendVESK();
    EXPECT_EQ(run.sent(), 1);
    EXPECT_FALSE(isNull("TS_MO_SIGN", "A1"));
    EXPECT_TRUE(isNull("TS_MO_SIGN", "A2"));
    EXPECT_TRUE(isNull("TS_MO_SIGN", "A3"));
    EXPECT_TRUE(isNull("TS_MO_SIGN", "A4"));
}

TEST_F(AutoSendRunTest, ErrorThatEscapesFinishesTheRun) {
    login(Who::Chief);
    vesk::AutoSendRun run(view);
    // With the database disconnected the run throws; messageOf returns the exception's text, or
    // "no exception" if the call returned.
    dm->Database.disconnect();
    EXPECT_NE(messageOf([&] { run.StartSendVESK(); }), "no exception");
    // Even so the run ends: running is off, the view is told so and the final log line is written.
    EXPECT_FALSE(run.running());
    EXPECT_EQ(view.running.last(), false);
    EXPECT_EQ(view.log.last(), "Отправка завершена.");
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

} // namespace

// A document that another workstation holds is passed over without a signature being made; the
// others go.
TEST_F(AutoSendRunTest, ADocumentHeldByAnotherWorkstationCostsNoSignature) {
    insertSigned("H1");
    insertSigned("H2");
    login(Who::Chief);
    // failFirst(0) never refuses, but it makes signCalls count the signatures.
    failFirst(0);
    // The update runs in the test's transaction and is not committed, so H1's row stays held
    // during the run.
    fb::Statement hold(t.db(), t.tra());
    hold.setSql("update EMD set TRY_COUNT=TRY_COUNT where ID='H1'");
    hold.execute();
    vesk::AutoSendRun run(view);
    run.StartSendVESK();
    // Rolling back afterwards releases H1 for the checks below.
    t.tra().rollbackRetaining();
    // Only H2 was signed; H1 failed before any signature was made.
    EXPECT_EQ(signCalls, 1);
    EXPECT_EQ(run.sent(), 1);
    // H2 costs one try and H1 all MaxAttempts tries, none of which signed.
    EXPECT_EQ(run.tries(), 1 + vesk::AutoSendRun::MaxAttempts);
    EXPECT_TRUE(isNull("TS_MO_SIGN", "H1"));
    EXPECT_FALSE(isNull("TS_MO_SIGN", "H2"));
}

// A lost connection ends the run at once, as it ends the program elsewhere, instead of ten
// attempts for every document.
TEST_F(AutoSendRunTest, ALostConnectionEndsTheRun) {
    insertSigned("L1");
    insertSigned("L2");
    login(Who::Chief);
    // The token signer throws a lost-connection error on its first call.
    vesk::signers().tokenSign = [this](const QByteArray&, const vesk::SignerIdentity&,
                                       QString&) -> std::optional<QByteArray> {
        ++signCalls;
        throw fb::Error(fb::ConnectionLost, "connection lost to database");
    };
    vesk::AutoSendRun run(view);
    try {
        run.StartSendVESK();
        ADD_FAILURE() << "the run went on";
    } catch (const fb::Error& e) {
        EXPECT_TRUE(e.lostConnection());
    }
    EXPECT_EQ(signCalls, 1);
    // The attempt that lost the connection is not counted as a try.
    EXPECT_EQ(run.tries(), 0);
    EXPECT_FALSE(run.running());
    EXPECT_EQ(view.running.last(), false);
    EXPECT_EQ(dialogs.busyDepth(), 0);
}
