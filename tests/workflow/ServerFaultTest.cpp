// The client on a database server (a private one on loopback), which dies, or whose connection
// the network cuts, in the middle of the client's work: during a personal signature, during
// "Отправить все", during a list refresh, and between the statements of one transaction. The
// client warns and ends as on any lost connection, through the application's handler; once the
// server is back no document is half-written, and the interrupted work can be done again.

#include "core/Config.h"
#include "core/Forms.h"
#include "core/Guard.h"
#include "core/IBErrDlg.h"
#include "core/LoginState.h"
#include "signature/Signer.h"
#include "tests/common/DataModule.h"
#include "tests/common/FbServer.h"
#include "tests/common/TestForms.h"
#include "tests/common/WireProxy.h"
#include "tests/workflow/WorkflowFixture.h"
#include "workspace/Main.h"
#include "workspace/SendCommands.h"
#include "workspace/SignCommands.h"

#include <QFile>
#include <QPushButton>
#include <QTcpSocket>
#include <QThread>
#include <signal.h>

using namespace wf;
using vesk::test::FbServer;
using vesk::test::WireProxy;

namespace {

const QString LostConnection =
    QStringLiteral("Отсутствует соединение с сервером! Все несохраненные данные будут потеряны.");

// The server of the suite. Its wire encryption is off, so that the proxy sees the statements.
FbServer* server = nullptr;

const FbServer* runningServer() {
    if (!server->running())
        server->start();
    return server;
}

class ServerFaults : public WorkflowTest {
public:
    static void SetUpTestSuite() { server = new FbServer(FbServer::Options{false}); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    ServerFaults() : WorkflowTest(runningServer()) {
        vesk::setProcessExit([this](int code) { exits << code; });
        vesk::setProgramPath(dir.filePath("vesk"));
        saved = vesk::signers();
        // Every signature the commands make passes here first.
        vesk::signers().storeSign = [this](const QByteArray& text, const vesk::SignerIdentity& who) {
            beforeSignature();
            return saved.storeSign(text, who);
        };
        vesk::signers().tokenSign = [this](const QByteArray& text, const vesk::SignerIdentity& who,
                                           QString& pin) {
            beforeSignature();
            return saved.tokenSign(text, who, pin);
        };
    }
    ~ServerFaults() override {
        vesk::signers() = saved;
        vesk::setProcessExit([](int code) { std::_Exit(code); });
        vesk::setProgramPath({});
    }
    void SetUp() override { ASSERT_TRUE(server->running()) << server->error().toStdString(); }

    void beforeSignature() {
        ++signatures;
        if (signatures == killAtSignature)
            server->stop(FbServer::Stop::Kill);
    }

    // What a click runs: the command inside the application's handler.
    template <typename F> void click(F&& command) { vesk::guard(std::forward<F>(command)); }

    void sign(Who who, const QString& id) {
        login(who);
        openFolder(0);
        ASSERT_TRUE(qEmd->locate("ID", id));
        loadSigns();
        SignCurrentDocument(*qEmd, *qSigns);
    }

    // The client attaches again, through the proxy.
    void attachThrough(const WireProxy& proxy) {
        qEmd.reset();
        qSigns.reset();
        dm->Transaction.rollback();
        dm->Database.disconnect();
        QString name = t.path();
        name.replace(QStringLiteral("/%1:").arg(server->port()), QStringLiteral("/%1:").arg(proxy.port()));
        dm->Database.setDatabaseName(name);
        dm->Database.connect();
        dm->Transaction.start();
    }
    // The proxy's thread kills the server and waits until it no longer listens.
    std::function<void()> killServer() {
        const qint64 pid = server->pid();
        const int port = server->port();
        return [pid, port] {
            ::kill(pid_t(pid), SIGKILL);
            for (int i = 0; i < 100; ++i) {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, quint16(port));
                if (!s.waitForConnected(100))
                    return;
                QThread::msleep(50);
            }
        };
    }

    // The server is started again and the test's own attachment with it; the client's stays
    // as the lost connection left it.
    void bringServerBack() {
        server->stop(FbServer::Stop::Kill);
        ASSERT_TRUE(server->start()) << server->error().toStdString();
        t.reconnect();
    }
    // The client attaches anew, as a restarted program does.
    void restartClient() {
        qEmd.reset();
        qSigns.reset();
        dm = vesk::test::attachDataModule(t);
    }

    void expectEndedOnLostConnection() {
        EXPECT_EQ(exits, QList<int>{0});
        ASSERT_FALSE(dialogs.shown().isEmpty());
        const auto& last = dialogs.shown().last();
        EXPECT_TRUE(last.text.startsWith(LostConnection + "\r\n\r\nИсходное сообщение об ошибке: "))
            << last.text.toStdString();
        EXPECT_EQ(last.caption, "Ошибка");
        EXPECT_EQ(last.icon, vesk::Icon::Error);
        QFile log(vesk::errorLogPath());
        EXPECT_TRUE(log.open(QIODevice::ReadOnly) && log.readAll().contains("EIBError"));
    }

    // No signature without the completed request where it was due, no organisation timestamp
    // without the organisation signature in the request; every stored signature verifies.
    void expectNothingHalfWritten() {
        fb::Query q(t.db(), t.tra());
        q.setSql("select ID, TS_PERS_SIGN, TS_MO_SIGN, (select count(*) from SIGNS where EMDID=EMD.ID and "
                 "TS_SIGN is null) UNSIGNED from EMD\norder by ID");
        q.open();
        for (int row = 0; row < q.recordCount(); ++row) {
            const QString id = q.at(row, "ID").asString();
            SCOPED_TRACE(id.toStdString());
            const bool complete = q.at(row, "UNSIGNED").asInteger() == 0;
            EXPECT_EQ(complete, !q.at(row, "TS_PERS_SIGN").isNull());
            EXPECT_EQ(!q.at(row, "TS_MO_SIGN").isNull(), hasOrgSignature(id));
            for (const char* signer : {"DOC1", "DOC2"}) {
                const QByteArray signature = signatureOf(id, signer);
                EXPECT_EQ(signature.isEmpty(),
                          value("select count(*) from SIGNS where EMDID=:ID and TS_SIGN is "
                                "null and SIGNER_ID='" +
                                    QString(signer) + "'",
                                id)
                                  .toInt() == 1);
                if (!signature.isEmpty()) {
                    EXPECT_TRUE(verifies(signature));
                }
            }
            if (complete || !q.at(row, "TS_MO_SIGN").isNull())
                expectSignaturesVerify(id);
        }
    }

    bool hasOrgSignature(const QString& id) {
        const vesk::XmlDocument doc = vesk::XmlDocument::parse(storedXml(id));
        xmlNodePtr rdr = SelectNode(CheckFaultAndGetBody(doc.documentElement()),
                                    QStringLiteral("registerDocumentRequest"));
        xmlNodePtr org = SelectNode(rdr, QStringLiteral("orgSignature"));
        return org && !vesk::nodeText(SelectNode(org, QStringLiteral("data"))).isEmpty();
    }

    QList<int> exits;
    vesk::Signers saved;
    int signatures = 0, killAtSignature = 0;
};

// The server dies while an employee signs; the last signer's signature is due to complete the
// request, the first one's is not.
TEST_F(ServerFaults, ServerKilledDuringAPersonalSignature) {
    struct Case {
        const char* id;
        bool firstSigned; // the doctor has signed before, so the nurse's signature completes
    };
    for (const Case& c : {Case{"D1", false}, Case{"D2", true}}) {
        SCOPED_TRACE(c.id);
        insertDocument(c.id);
        if (c.firstSigned)
            sign(Who::Doctor, c.id);
        exits.clear();
        dialogs.clear();
        login(Who::Nurse);
        openFolder(0).locate("ID", c.id);
        loadSigns();
        killAtSignature = signatures + 1;
        click([&] { SignCurrentDocument(*qEmd, *qSigns); });
        expectEndedOnLostConnection();
        bringServerBack();
        EXPECT_TRUE(signatureOf(c.id, "DOC2").isEmpty());
        EXPECT_TRUE(isNull("TS_PERS_SIGN", c.id));
        expectNothingHalfWritten();

        // The restarted client signs it again.
        restartClient();
        sign(Who::Nurse, c.id);
        EXPECT_EQ(isNull("TS_PERS_SIGN", c.id), !c.firstSigned);
        expectNothingHalfWritten();
    }
}

// The server dies before the second of three documents is stored: the first stays handed over
// with its organisation signature, the others untouched; sending again hands them over.
TEST_F(ServerFaults, ServerKilledDuringSendAll) {
    for (const char* id : {"S1", "S2", "S3"}) {
        insertDocument(id);
        sign(Who::Doctor, id);
        sign(Who::Nurse, id);
    }
    login(Who::Chief);
    ASSERT_EQ(openFolder(1).recordCount(), 3);
    killAtSignature = signatures + 2;
    click([&] { SendAll(*qEmd); });
    expectEndedOnLostConnection();
    bringServerBack();
    EXPECT_FALSE(isNull("TS_MO_SIGN", "S1"));
    EXPECT_TRUE(isNull("TS_MO_SIGN", "S2"));
    EXPECT_TRUE(isNull("TS_MO_SIGN", "S3"));
    expectNothingHalfWritten();

    restartClient();
    login(Who::Chief);
    SendAll(openFolder(1));
    for (const char* id : {"S1", "S2", "S3"})
        EXPECT_FALSE(isNull("TS_MO_SIGN", id)) << id;
    expectNothingHalfWritten();
}

// "Обновить" in the main window: the server dies as the folder's statement reaches it.
TEST_F(ServerFaults, ServerKilledDuringAListRefresh) {
    insertDocument("R1");
    login(Who::Doctor);
    WireProxy proxy(server->port());
    attachThrough(proxy);
    vesk::test::NoForms forms;
    CreateError = false;
    {
        TfmMain w;
        w.FormShow();
        ASSERT_EQ(w.qEmd().recordCount(), 1);
        proxy.runAt("select distinct EMD.ts", killServer());
        w.btnRefresh->click();
        EXPECT_TRUE(proxy.met());
        expectEndedOnLostConnection();
    }
    bringServerBack();
    expectNothingHalfWritten();
    restartClient();
    login(Who::Doctor);
    EXPECT_EQ(openFolder(0).recordCount(), 1);
}

// The network cuts the connection between two statements of one unit of work: the signature's
// row is written, the request's completion is on its way; or the organisation signature is on
// its way to the request. The server rolls the unit back.
TEST_F(ServerFaults, ConnectionCutInTheMiddleOfATransaction) {
    struct Case {
        const char* id;
        QByteArray statement; // the client's packet that never arrives
        Who who;
    };
    const QList<Case> cases{
        {"M1", "TS_PERS_SIGN=current_timestamp", Who::Nurse},
        {"M2", "ts_mo_sign=current_timestamp", Who::Chief},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        insertDocument(c.id);
        sign(Who::Doctor, c.id);
        if (c.who == Who::Chief)
            sign(Who::Nurse, c.id);
        const QByteArray before = storedXml(c.id);
        exits.clear();
        dialogs.clear();
        WireProxy proxy(server->port());
        attachThrough(proxy);
        login(c.who);
        openFolder(c.who == Who::Chief ? 1 : 0).locate("ID", c.id);
        loadSigns();
        proxy.cutAt(c.statement);
        click([&] {
            if (c.who == Who::Chief)
                SendAll(*qEmd);
            else
                SignCurrentDocument(*qEmd, *qSigns);
        });
        EXPECT_TRUE(proxy.met());
        expectEndedOnLostConnection();
        t.tra().commitRetaining(); // a fresh look at what the server keeps
        EXPECT_EQ(storedXml(c.id), before);
        EXPECT_TRUE(isNull("TS_MO_SIGN", c.id));
        if (c.who == Who::Nurse) {
            EXPECT_TRUE(signatureOf(c.id, "DOC2").isEmpty());
            EXPECT_TRUE(isNull("TS_PERS_SIGN", c.id));
        }
        expectNothingHalfWritten();

        restartClient();
        if (c.who == Who::Chief) {
            login(Who::Chief);
            SendAll(openFolder(1));
            EXPECT_FALSE(isNull("TS_MO_SIGN", c.id));
        } else {
            sign(Who::Nurse, c.id);
            EXPECT_FALSE(isNull("TS_PERS_SIGN", c.id));
        }
        expectNothingHalfWritten();
    }
}

} // namespace
