// The road of documents through the client, with the sending service's simulator and the
// regional node's stub as processes of their own on the same database: the producing system's
// insert, two personal signatures (store certificate and token key), the completion, the
// organisation signature, the register's acceptance and registration; a refusal cleared through
// the node and sent again; a refusal handed back for re-signing.

#include "core/LoginState.h"
#include "exchange/AutoSendRun.h"
#include "exchange/PrepareXML.h"
#include "exchange/Soap.h"
#include "signature/Crypt.h"
#include "tests/common/LoggedSendView.h"
#include "tests/workflow/NodeStubProcess.h"
#include "tests/workflow/WorkflowFixture.h"
#include "workspace/Folders.h"
#include "workspace/SendCommands.h"
#include "workspace/SignCommands.h"

#include <QProcess>

using namespace wf;

namespace {

class NodeStub : public vesk::test::NodeStubProcess {
public:
    NodeStub() : NodeStubProcess(QStringLiteral(VESK_NODESTUB)) {}
};

class Road : public WorkflowTest {
public:
    // The folder as the logged-in user sees it.
    QStringList folder(int n) {
        fb::Query q(dm->Database, dm->Transaction);
        vesk::ApplyStatement(q, vesk::ws::FolderStatement({n, {}, {}, {}}, vesk::ws::FolderUser::current()));
        q.open();
        QStringList ids;
        for (int row = 0; row < q.recordCount(); ++row)
            ids << q.at(row, "ID").asString();
        return ids;
    }
    // "Подписать" in folder 0 on the document.
    void sign(Who who, const QString& id) {
        login(who);
        ASSERT_TRUE(folder(0).contains(id));
        openFolder(0);
        ASSERT_TRUE(qEmd->locate("ID", id));
        loadSigns();
        SignCurrentDocument(*qEmd, *qSigns);
    }
    // One pass of the sending service and the register, as a second process.
    void simulate(const QStringList& extra = {}) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(VESK_SIMULATOR), QStringList{"--db", t.path(), "--once"} + extra);
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    }
    QList<QByteArray> personalSignatures(const QString& id) {
        QList<QByteArray> out;
        const vesk::XmlDocument doc = vesk::XmlDocument::parse(storedXml(id));
        xmlNodePtr rdr = SelectNode(CheckFaultAndGetBody(doc.documentElement()), "registerDocumentRequest");
        for (xmlNodePtr c = rdr->children; c; c = c->next)
            if (vesk::hasLocalName(c, "personalSignature"))
                out << vesk::nodeText(SelectNode(SelectNode(c, "signature"), "data")).toLatin1();
        return out;
    }
    // Both employees sign and the organisation signer sends: the document waits for posting.
    void signAndSend(const QString& id) {
        sign(Who::Doctor, id);
        sign(Who::Nurse, id);
        login(Who::Chief);
        ASSERT_TRUE(folder(1).contains(id));
        SendAll(openFolder(1));
        ASSERT_FALSE(isNull("TS_MO_SIGN", id));
    }
    void expectRegistered(const QString& id) {
        login(Who::Chief);
        EXPECT_FALSE(isNull("EMDRID", id));
        EXPECT_FALSE(isNull("REGISTRATIONDATE", id));
        EXPECT_TRUE(folder(5).contains(id));
        EXPECT_FALSE(folder(6).contains(id));
        openFolder(5).locate("ID", id);
        EXPECT_EQ(LastSendErrorText(qEmd->field("SYNC_RESPONSE").asBytes()), "Ошибок не найдено.");
        EXPECT_EQ(expectSignaturesVerify(id), 3);
    }
    QString lastErrorShown(const QString& id) {
        dialogs.clear();
        openFolder(6).locate("ID", id);
        ShowLastSendError(*qEmd);
        return dialogs.lastText();
    }
};

TEST_F(Road, road_of_one_document) {
    NodeStub node;
    ASSERT_GT(node.port(), 0);

    // 1. The producing system inserts the document with two signers.
    insertDocument("D1");
    login(Who::Doctor);
    EXPECT_EQ(folder(0), QStringList{"D1"});

    // 2-3. A store certificate and a token key; the second signature completes the request.
    sign(Who::Doctor, "D1");
    EXPECT_TRUE(isNull("TS_PERS_SIGN", "D1"));
    sign(Who::Nurse, "D1");
    EXPECT_FALSE(isNull("TS_PERS_SIGN", "D1"));
    EXPECT_TRUE(verifies(signatureOf("D1", "DOC1")));
    EXPECT_TRUE(verifies(signatureOf("D1", "DOC2")));

    // 4. The organisation signature hands it over.
    login(Who::Chief);
    EXPECT_EQ(folder(1), QStringList{"D1"});
    SendAll(openFolder(1));
    EXPECT_FALSE(isNull("TS_MO_SIGN", "D1"));
    EXPECT_TRUE(folder(1).isEmpty());
    EXPECT_TRUE(folder(4).contains("D1"));

    // 5. The sending service posts it; the register checks every signature and registers it.
    simulate();
    EXPECT_FALSE(isNull("TS_SEND", "D1"));
    expectRegistered("D1");

    // A refused organisation signature: folder 6, the last error, the node's clearing statement,
    // automatic sending signs again, the register accepts.
    insertDocument("D2");
    signAndSend("D2");
    {
        vesk::XmlDocument doc = vesk::XmlDocument::parse(storedXml("D2"));
        xmlNodePtr rdr = SelectNode(CheckFaultAndGetBody(doc.documentElement()), "registerDocumentRequest");
        // A sound signature, but of another text.
        vesk::writeSignature(SelectNode(rdr, "orgSignature"),
                             SignPKCS7("другой текст", der(Pki::get().doctor)));
        t.exec("update EMD set XML=:X where ID='D2'", {{"X", doc.toUtf8()}});
    }
    simulate();
    login(Who::Chief);
    EXPECT_TRUE(folder(6).contains("D2"));
    EXPECT_TRUE(isNull("EMDRID", "D2"));
    EXPECT_TRUE(lastErrorShown("D2").startsWith("Сервис вернул ошибку!\r\nЭП МО не верна"))
        << lastErrorShown("D2").toStdString();
    vesk::login().pKEMBRAAdress = node.url();
    EXPECT_EQ(ClearErrors(openFolder(6)), 1);
    EXPECT_TRUE(isNull("TS_SEND", "D2"));
    EXPECT_FALSE(folder(6).contains("D2"));
    vesk::test::LoggedSendView view;
    vesk::AutoSendRun run(view);
    run.StartSendVESK();
    EXPECT_EQ(run.sent(), 1);
    simulate();
    expectRegistered("D2");

    // An employee's key refused by the register: handed back, signed again by both, sent again.
    insertDocument("D3");
    signAndSend("D3");
    const QList<QByteArray> before = personalSignatures("D3");
    simulate({"--reject-all"});
    login(Who::Admin);
    EXPECT_TRUE(folder(6).contains("D3"));
    EXPECT_TRUE(lastErrorShown("D3").contains("Алгоритм ключа не соответствует алгоритму подписи"));
    EXPECT_EQ(ClearErrorsForResigning(openFolder(6)), 1);
    EXPECT_TRUE(isNull("TS_SEND", "D3"));
    EXPECT_TRUE(signatureOf("D3", "DOC1").isEmpty());
    // The organisation signature's time stays, but the service waits for the employees.
    EXPECT_FALSE(isNull("TS_MO_SIGN", "D3"));
    simulate();
    EXPECT_TRUE(isNull("TS_SEND", "D3"));
    sign(Who::Doctor, "D3");
    simulate(); // one employee has signed again, the other not yet
    EXPECT_TRUE(isNull("TS_SEND", "D3"));
    sign(Who::Nurse, "D3");
    EXPECT_NE(personalSignatures("D3"), before);
    login(Who::Chief);
    vesk::AutoSendRun again(view);
    again.StartSendVESK();
    EXPECT_EQ(again.sent(), 1);
    simulate();
    expectRegistered("D3");
    EXPECT_FALSE(isNull("EMDRID", "D1"));
}

} // namespace

namespace {

// The sending service (a second process) posts the document while the organisation signer types
// the token PIN: the client's guarded update leaves the posted request as it was.
TEST_F(Road, PostedByTheServiceDuringTheOrganisationSignature) {
    insertDocument("D1");
    signAndSend("D1");
    const QByteArray posted = storedXml("D1");
    login(Who::Chief);
    vesk::login().pSERT_Password.clear();
    dialogs.answerInput(Pin);
    dialogs.onInput = [&] { simulate(); };
    vesk::test::LoggedSendView view;
    vesk::AutoSendRun run(view);
    run.StartSendVESK();
    EXPECT_EQ(dialogs.inputPrompts().size(), 1);
    EXPECT_EQ(run.sent(), 1); // the guarded update changed nothing, which is no error
    EXPECT_EQ(storedXml("D1"), posted);
    expectRegistered("D1");
}

} // namespace
