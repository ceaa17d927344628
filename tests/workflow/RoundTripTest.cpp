// A workstation far from its database server: "Подписать все" and "Отправить все" read what a
// document needs in one statement and store a signature with what it completes in another, so
// every document costs a fixed, small number of round trips, counted by the tests' proxy. The
// reads bring texts of any length whole, and a completion prepared from what was read is stored
// only when the database still holds what it relied on.

#include "core/Config.h"
#include "core/LoginState.h"
#include "exchange/Soap.h"
#include "signature/Signer.h"
#include "tests/common/FbServer.h"
#include "tests/common/WireProxy.h"
#include "tests/workflow/WorkflowFixture.h"
#include "users/Accounts.h"
#include "workspace/SendCommands.h"
#include "workspace/SignCommands.h"

#include <iostream>

using namespace wf;
using vesk::test::FbServer;
using vesk::test::WireProxy;

namespace {

// A document costs 3 round trips to sign (its signature list, the signature stored with the
// request it completes, the commit) and 4 to send (the read with the lock probe, giving the lock
// back, the stored request, the commit). A run adds about a dozen once (the list, the statements
// prepared for the run, a read ahead for every few documents); over this many documents they come
// to well under one round trip each. So the bounds sit just above what a document costs now, and
// one round trip more for every document fails; both stay far inside the most a slow link allows,
// 8 per document.
constexpr double SignRoundTripsBelow = 4, SendRoundTripsBelow = 5;
constexpr int Documents = 32;

FbServer* server = nullptr;

class RemoteWorkstation : public WorkflowTest {
public:
    static void SetUpTestSuite() { server = new FbServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    RemoteWorkstation() : WorkflowTest(server->running() ? server : nullptr) {}
    void SetUp() override { ASSERT_TRUE(server->running()) << server->error().toStdString(); }

    // The client attaches again, through the proxy; as another account when one is named.
    void attachThrough(const WireProxy& proxy, const QString& user = {}, const QString& password = {}) {
        qEmd.reset();
        qSigns.reset();
        dm->Transaction.rollback();
        dm->Database.disconnect();
        QString name = t.path();
        name.replace(QStringLiteral("/%1:").arg(server->port()), QStringLiteral("/%1:").arg(proxy.port()));
        dm->Database.setDatabaseName(name);
        if (!user.isEmpty()) {
            dm->Database.setUserName(user);
            dm->Database.setPassword(password);
        }
        dm->Database.connect();
        dm->Transaction.start();
    }
    void signAll() {
        if (!qSigns)
            qSigns = std::make_unique<fb::Query>(dm->Database, dm->Transaction);
        SignAllDocuments(*qEmd, *qSigns, [this] { loadSigns(); });
    }
    int count(const QString& sql) { return t.scalar(sql).toInt(); }
};

TEST_F(RemoteWorkstation, SignAllAndSendAllCostAFixedNumberOfRoundTripsPerDocument) {
    for (int i = 0; i < Documents; ++i)
        insertDocument(QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')), {"DOC1"});
    WireProxy proxy(server->port());
    attachThrough(proxy);

    login(Who::Doctor);
    openFolder(0);
    ASSERT_EQ(qEmd->recordCount(), Documents);
    proxy.resetRoundTrips();
    signAll();
    const long signTrips = proxy.roundTrips();
    EXPECT_LT(double(signTrips) / Documents, SignRoundTripsBelow) << signTrips << " round trips";
    EXPECT_EQ(count("select count(*) from EMD where TS_PERS_SIGN is not null"), Documents);

    login(Who::Chief);
    openFolder(1);
    ASSERT_EQ(qEmd->recordCount(), Documents);
    proxy.resetRoundTrips();
    SendAll(*qEmd);
    const long sendTrips = proxy.roundTrips();
    EXPECT_LT(double(sendTrips) / Documents, SendRoundTripsBelow) << sendTrips << " round trips";
    EXPECT_EQ(count("select count(*) from EMD where TS_MO_SIGN is not null"), Documents);
    EXPECT_EQ(expectSignaturesVerify("R000"), 2);
    std::cout << "round trips of " << Documents << " documents: signed " << signTrips << ", sent "
              << sendTrips << '\n';
}

// Under the employees' own accounts the server checks every signature and every request stored
// against the account in triggers of its own: the commands cost the same round trips.
TEST_F(RemoteWorkstation, UnderTheEmployeesOwnAccountsTheChecksCostNoRoundTrip) {
    for (int i = 0; i < Documents; ++i)
        insertDocument(QStringLiteral("A%1").arg(i, 3, 10, QLatin1Char('0')), {"DOC1"});
    t.exec("update S_USER set SIGNER = '+', PASSW = 'doc-1' where NAME = 'IVANOV'");
    t.exec("update S_USER set SIGN_ORGANIZATION = '+', PASSW = 'chief-1' where NAME = 'GLAVVRACH'");
    {
        fb::Database admin;
        admin.setDatabaseName(t.path());
        admin.setUserName(t.user());
        admin.setPassword(t.password());
        admin.connect();
        vesk::users::InstallAccounts(admin, [](const QString&) { return std::nullopt; });
    }
    // The workstation reads the users as the employees may.
    vesk::setProgramPath(dir.filePath("VESK"));
    QFile ini(vesk::configFilePath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[MAIN]\nUserAccounts=+\n");
    ini.close();
    struct Restore {
        ~Restore() { vesk::setProgramPath({}); }
    } restore;
    WireProxy proxy(server->port());

    attachThrough(proxy, "IVANOV", "doc-1");
    login(Who::Doctor);
    openFolder(0);
    ASSERT_EQ(qEmd->recordCount(), Documents);
    proxy.resetRoundTrips();
    signAll();
    const long signTrips = proxy.roundTrips();
    EXPECT_LT(double(signTrips) / Documents, SignRoundTripsBelow) << signTrips << " round trips";
    EXPECT_EQ(count("select count(*) from EMD where TS_PERS_SIGN is not null"), Documents);

    attachThrough(proxy, "GLAVVRACH", "chief-1");
    login(Who::Chief);
    openFolder(1);
    ASSERT_EQ(qEmd->recordCount(), Documents);
    proxy.resetRoundTrips();
    SendAll(*qEmd);
    const long sendTrips = proxy.roundTrips();
    EXPECT_LT(double(sendTrips) / Documents, SendRoundTripsBelow) << sendTrips << " round trips";
    EXPECT_EQ(count("select count(*) from EMD where TS_MO_SIGN is not null"), Documents);
    EXPECT_EQ(expectSignaturesVerify("A000"), 2);
    std::cout << "round trips of " << Documents << " documents under own accounts: signed " << signTrips
              << ", sent " << sendTrips << '\n';
}

class ReadOnce : public WorkflowTest {
public:
    ReadOnce() {
        saved = vesk::signers();
        // What another workstation does while the employee signs: after the document was read,
        // before the signature is stored.
        vesk::signers().storeSign = [this](const QByteArray& text, const vesk::SignerIdentity& who) {
            if (whileSigning)
                whileSigning();
            return saved.storeSign(text, who);
        };
    }
    ~ReadOnce() override { vesk::signers() = saved; }

    void sign(const QString& id) {
        list().locate("ID", id);
        loadSigns();
        SignCurrentDocument(*qEmd, *qSigns);
    }
    // The text the data element of the request's first signature element of that name carries.
    QByteArray signatureData(const QString& id, const char* element, int which = 0) {
        const vesk::XmlDocument stored = vesk::XmlDocument::parse(storedXml(id));
        xmlNodePtr rdr =
            SelectNode(CheckFaultAndGetBody(stored.documentElement()), "registerDocumentRequest");
        for (xmlNodePtr c = rdr ? rdr->children : nullptr; c; c = c->next) {
            if (!vesk::hasLocalName(c, element) || which-- > 0)
                continue;
            xmlNodePtr signature = vesk::hasLocalName(c, "orgSignature") ? c : SelectNode(c, "signature");
            return DecodeBase64_UTF8(vesk::nodeText(SelectNode(signature, "data")));
        }
        return {};
    }

    vesk::Signers saved;
    std::function<void()> whileSigning;
};

// Texts, requests and signatures travel in pieces of a few kilobytes; a text of many pieces, with
// multi-byte letters across their borders, is signed as stored, by the employee and by the
// organisation, and a long request and a long stored signature come back whole.
TEST_F(ReadOnce, LongTextsRequestsAndSignaturesArriveWhole) {
    QByteArray text = "<ClinicalDocument>";
    while (text.size() < 100000)
        text += "Жалоб нет, состояние удовлетворительное. ";
    text += "</ClinicalDocument>";
    QByteArray request = requestFor({"DOC1", "DOC2"});
    request.replace("<emdr:document>", "<emdr:document>" + QByteArray(40000, 'z'));
    const QByteArray longSignature(20000, '\xd0');
    insertDocument("L1", {"DOC1", "DOC2"});
    t.exec("update EMD set TEXT=:TEXT, XML=:XML where ID='L1'", {{"TEXT", text}, {"XML", request}});
    t.exec("update SIGNS set TEXT=:SIGN, TS_SIGN=current_timestamp where SIGNER_ID='DOC2'",
           {{"SIGN", longSignature}});

    login(Who::Doctor);
    sign("L1");
    EXPECT_TRUE(verifies(signatureOf("L1", "DOC1"), text));
    EXPECT_FALSE(isNull("TS_PERS_SIGN", "L1"));
    EXPECT_EQ(signatureData("L1", "personalSignature", 0), signatureOf("L1", "DOC1"));
    EXPECT_EQ(signatureData("L1", "personalSignature", 1), longSignature);
    EXPECT_TRUE(storedXml("L1").contains(QByteArray(40000, 'z')));

    login(Who::Chief);
    SendAll(list());
    EXPECT_FALSE(isNull("TS_MO_SIGN", "L1"));
    EXPECT_TRUE(verifies(signatureData("L1", "orgSignature"), text));
    EXPECT_EQ(signatureData("L1", "personalSignature", 1), longSignature);
}

// The last signature completes the request with what the database holds when it is stored, as
// when the request was completed after the signature: another employee's signature made again, or
// an earlier registration of the same document that appeared, after the document was read.
TEST_F(ReadOnce, TheCompletedRequestHoldsWhatChangedWhileTheEmployeeSigned) {
    struct Case {
        const char* name;
        std::function<void(ReadOnce&)> change;
        std::function<void(ReadOnce&)> expect;
    };
    const QByteArray again = "signature made again";
    const QList<Case> cases{
        {"nothing changed", [](ReadOnce&) {},
         [](ReadOnce& f) { EXPECT_FALSE(f.storedXml("C1").contains(":replace")); }},
        {"another signature made again",
         [&](ReadOnce& f) {
             f.t.exec("update SIGNS set TEXT=:T, TS_SIGN=dateadd(1 second to TS_SIGN) where SIGNER_ID='DOC2'",
                      {{"T", again}});
         },
         [&](ReadOnce& f) { EXPECT_EQ(f.signatureData("C1", "personalSignature", 1), again); }},
        {"an earlier registration",
         [](ReadOnce& f) {
             f.insertDocument("OLD", {}, "DOC1", "C1");
             f.t.exec("update EMD set EMDRID='R-77/2' where ID='OLD'");
         },
         [](ReadOnce& f) {
             EXPECT_TRUE(f.storedXml("C1").contains("<ser:root>R-77</ser:root>"));
             EXPECT_TRUE(f.storedXml("C1").contains("<ser:version>2</ser:version>"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.exec("delete from EMD");
        insertDocument("C1", {"DOC1", "DOC2"});
        t.exec("update SIGNS set TEXT='first signature', TS_SIGN=current_timestamp where SIGNER_ID='DOC2'");
        whileSigning = [&] { c.change(*this); };
        login(Who::Doctor);
        sign("C1");
        whileSigning = {};
        EXPECT_FALSE(isNull("TS_PERS_SIGN", "C1"));
        EXPECT_EQ(signatureData("C1", "personalSignature", 0), signatureOf("C1", "DOC1"));
        c.expect(*this);
    }
}

} // namespace
