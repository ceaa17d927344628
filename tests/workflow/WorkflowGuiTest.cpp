// The automatic sending window and the main window's signing and sending commands, offscreen,
// against a real database.

#include "core/Forms.h"
#include "core/LoginState.h"
#include "exchange/SendToVESK.h"
#include "signature/Signer.h"
#include "tests/common/TestForms.h"
#include "tests/workflow/WorkflowFixture.h"
#include "widgets/DataGrid.h"
#include "workspace/AutoSend.h"
#include "workspace/Main.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

using namespace wf;

namespace {

TfmAutoSend* openWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = qobject_cast<TfmAutoSend*>(w); a && a->isVisible())
            return a;
    return nullptr;
}

// Fixture for the window tests. It swaps in its own organisation signers for the test's lifetime
// and hooks the dialogs' processEvents, so a test can act on the sending window while a run is
// still working inside ShowAutoSend.
class WorkflowGui : public WorkflowTest {
public:
    // The current signers are copied before being replaced, so the destructor can put them back
    // for the next test.
    WorkflowGui() {
        saved = vesk::signers();
        // A stand-in organisation signer: these tests are about the windows, not the signature.
        vesk::signers().storeSign = [this](const QByteArray&, const vesk::SignerIdentity&) {
            // Counts organisation signatures; the tests compare this with how many documents a run
            // should have sent.
            ++signatures;
            return QByteArray("org-signature");
        };
        vesk::signers().checkSignature = [](const QByteArray&, const QByteArray&,
                                            const vesk::SignerIdentity&) { return QString(); };
        // Pending Qt events are handled first, so clicks and closes made by duringRun are
        // processed on a later call. The hook gets the visible sending window, or nullptr when
        // none is open.
        dialogs.onProcessEvents = [this] {
            QCoreApplication::processEvents();
            if (duringRun)
                duringRun(openWindow());
        };
    }
    // Deletes every TfmAutoSend top-level widget, visible or hidden, so a window left over by one
    // test cannot be found by openWindow in the next.
    ~WorkflowGui() override {
        vesk::signers() = saved;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TfmAutoSend*>(w))
                delete w;
    }
    // Inserts a document with a DOC1 signature row and marks that row as signed, which is the
    // state the automatic sending run picks up; two such documents give the counter value of 2
    // below.
    void insertSigned(const QString& id) {
        insertDocument(id, {"DOC1"});
        t.exec("update SIGNS set TS_SIGN=current_timestamp, TEXT='sig' where EMDID=:ID", {{"ID", id}});
    }
    void loginChief() {
        login(Who::Chief);
        vesk::login().pSERT = QByteArray(100, 'C'); // a certificate: no token check before the window opens
    }

    vesk::Signers saved;
    int signatures = 0;
    // Called on every processEvents during a run; empty by default.
    std::function<void(TfmAutoSend*)> duringRun;
    vesk::test::NoForms forms;
};

// ShowAutoSend starts the run as soon as the window opens and returns after the run has ended,
// which is why the final counters and the finished caption can be checked straight away.
TEST_F(WorkflowGui, AutoSendWindowRunsAtOnceAndCounts) {
    insertSigned("A1");
    insertSigned("A2");
    loginChief();
    QPointer<TfmAutoSend> w = ShowAutoSend();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(w->windowTitle(), "Автоматическая отправка в ВЕСК");
    EXPECT_EQ(w->height(), 483);
    EXPECT_GE(w->width(), 369);
    EXPECT_EQ(w->lblSended->text(), "2");
    EXPECT_EQ(w->lblTry->text(), "2");
    EXPECT_EQ(w->lblErrors->text(), "0");
    EXPECT_EQ(w->lblAll->text(), "");
    EXPECT_EQ(w->lblMain->text(), "Отправка завершена");
    EXPECT_EQ(w->btnCancel->text(), "Старт");
    EXPECT_TRUE(w->btnCancel->isEnabled());
    EXPECT_EQ(w->pbMain->value(), 0);
    EXPECT_EQ(w->busyBar->maximum(), 1); // stopped
    EXPECT_TRUE(w->sendLog->toPlainText().contains("Отправлено успешно (A2) "));
    // The line of a sent document is one line of the log, in whatever font the desktop has.
    w->sendLog->appendPlainText("Отправлено успешно (169-32/26) 31.12.2026 23:59:59");
    // The short wait lets the log lay out the new block before its line count is read.
    QTest::qWait(20);
    EXPECT_EQ(w->sendLog->document()->lastBlock().layout()->lineCount(), 1);
    EXPECT_EQ(dialogs.lastText(), "Отправка завершена, отправлено ЭМД: 2.");
    EXPECT_EQ(signatures, 2);
    EXPECT_GE(dialogs.processed, 2);

    // "Старт" runs again; the log keeps the first session.
    w->btnCancel->click();
    // Each session writes a separator of 31 '=' characters, so two separators show that both
    // sessions are still in the log. The second run signs both documents again, which brings the
    // total to 4.
    EXPECT_EQ(w->sendLog->toPlainText().count(QString(31, '=')), 2);
    EXPECT_EQ(signatures, 4);
    w->btnClose->click();
    QTest::qWait(20);
    // The QPointer becomes null once events have run, which shows that closing destroys the
    // window.
    EXPECT_TRUE(w.isNull());
}

// The hook acts once, at the first event pass where the button reads "Отмена", meaning the run is
// under way. The stop takes effect before any document is signed, so nothing is signed and no
// dialog appears.
TEST_F(WorkflowGui, StopButtonEndsTheRunBeforeTheNextAttempt) {
    insertSigned("A1");
    insertSigned("A2");
    loginChief();
    QString captionDuringRun;
    duringRun = [&](TfmAutoSend* w) {
        // The hook fires on every processEvents, and the non-empty caption keeps it from clicking
        // a second time.
        if (!w || w->btnCancel->text() != "Отмена" || !captionDuringRun.isEmpty())
            return;
        captionDuringRun = w->btnCancel->text();
        EXPECT_TRUE(w->busyBar->maximum() == 0); // moving
        w->btnCancel->click();
        EXPECT_FALSE(w->btnCancel->isEnabled());
        EXPECT_EQ(w->lblMain->text(), "Идет отмена Отправки...");
    };
    QPointer<TfmAutoSend> w = ShowAutoSend();
    ASSERT_TRUE(w);
    EXPECT_EQ(captionDuringRun, "Отмена");
    EXPECT_EQ(signatures, 0);
    EXPECT_TRUE(w->sendLog->toPlainText().contains("<<Отправка остановлена пользователем>>"));
    EXPECT_EQ(w->btnCancel->text(), "Старт");
    EXPECT_TRUE(w->btnCancel->isEnabled());
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

// The window is closed right after the first signature. It stays visible while the run goes on,
// the run stops before the second document, and the window is destroyed only after the run has
// returned and events have been processed.
TEST_F(WorkflowGui, ClosingDuringARunStopsItFirst) {
    insertSigned("A1");
    insertSigned("A2");
    loginChief();
    bool closedDuringRun = false;
    duringRun = [&](TfmAutoSend* w) {
        if (w && !closedDuringRun && signatures == 1) {
            closedDuringRun = true;
            w->close();
            EXPECT_TRUE(w->isVisible()); // the run still works on it
        }
    };
    QPointer<TfmAutoSend> w = ShowAutoSend();
    EXPECT_TRUE(closedDuringRun);
    EXPECT_EQ(signatures, 1);
    EXPECT_TRUE(dialogs.shown().isEmpty());
    // This wait lets the deferred destruction happen.
    QTest::qWait(50);
    EXPECT_TRUE(w.isNull());
}

class MainCommands : public WorkflowGui {
public:
    // CreateError is cleared before the window is built. FormShow is called directly, so the
    // window is never shown on screen.
    std::unique_ptr<TfmMain> open() {
        CreateError = false;
        auto w = std::make_unique<TfmMain>();
        w->FormShow();
        return w;
    }
};

TEST_F(MainCommands, ButtonsRunTheCommandsOnTheCurrentDocument) {
    insertDocument("D1", {"DOC1"});
    insertDocument("D2", {"DOC1"});
    login(Who::Doctor);
    auto w = open();
    ASSERT_EQ(w->qEmd().recordCount(), 2);
    EXPECT_EQ(w->btnSign->toolTip(), "Подпись документа подписью сотрудника");
    EXPECT_EQ(w->btnSignAll->toolTip(), "Подпись всех документов подписью сотрудника");
    EXPECT_FALSE(w->miClearErrorSignAlg->isVisible());
    w->qEmd().locate("ID", "D2"); // the detail timer has not fired yet
    w->btnSign->click();
    EXPECT_FALSE(signatureOf("D2", "DOC1").isEmpty());
    EXPECT_TRUE(signatureOf("D1", "DOC1").isEmpty());
    EXPECT_EQ(w->qEmd().recordCount(), 1); // folder 0 reopened without the signed document

    w->btnSignAll->click();
    EXPECT_FALSE(signatureOf("D1", "DOC1").isEmpty());
    EXPECT_EQ(w->qEmd().recordCount(), 0);
    // Signing everything must leave the grid's updates switched back on afterwards.
    EXPECT_TRUE(w->gMain->updatesEnabled());
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.lastText().toStdString();

    // Folder index 1 lists the two documents that have just been signed.
    w->cbFolder->setCurrentIndex(1);
    ASSERT_EQ(w->qEmd().recordCount(), 2);
    // The confirmation is answered "no", so the delete command stops and both records stay in the
    // list.
    dialogs.answerMessage(false);
    w->btnDel->click();
    EXPECT_EQ(dialogs.lastText(), "Удалить этот документ?");
    EXPECT_EQ(w->qEmd().recordCount(), 2);
}

// The Doctor test expects this entry to be hidden; for an administrator it is shown and sits
// directly before miPrintEMD in the File menu. With no documents in the database, it reports 0
// processed.
TEST_F(MainCommands, ResigningEntryIsForLocalAdministrators) {
    login(Who::Admin);
    auto w = open();
    ASSERT_TRUE(w->miClearErrorSignAlg->isVisible());
    const QList<QAction*> actions = w->miFile->actions();
    EXPECT_EQ(actions.indexOf(w->miClearErrorSignAlg) + 1, actions.indexOf(w->miPrintEMD));
    w->miClearErrorSignAlg->trigger();
    EXPECT_EQ(dialogs.lastText(), "Обработано ЭМД: 0.");
}

} // namespace
