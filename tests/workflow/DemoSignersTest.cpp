// The demo's signers as scripts/demo.sh prepares them: IVANOVA signs a waiting demo document with
// her store certificate, PETROV with his token key, GLAVVRACH hands it over with the
// organisation's key, and the sending service's simulator registers it.

#include "core/DM1.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "exchange/SendToVESK.h"
#include "signature/CertChecks.h"
#include "tests/common/DataModule.h"
#include "tests/common/ScriptedDialogs.h"
#include "tests/workflow/StoredSignatures.h"
#include "users/Login.h"
#include "workspace/Folders.h"
#include "workspace/SignCommands.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The child's output goes straight to the test's output. The result is its exit code, or -1 if it
// is still running after 180000 ms (three minutes) or crashed.
int run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, args);
    return p.waitForFinished(180000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Every test builds fresh demo certificates and a fresh demo database in its own temporary
// directory, then attaches the data module as SYSDBA.
class DemoSigners : public ::testing::Test {
protected:
    void SetUp() override {
        certs = dir.filePath("certs");
        db = dir.filePath("demo.fdb");
        // A failed ASSERT in SetUp skips the test body. A failing script therefore ends the test
        // here.
        ASSERT_EQ(run("bash", {VESK_SOURCE_DIR "/scripts/demo-certs.sh", VESK_BINARY_DIR, certs}), 0);
        // Each --sert pair gives a demo user a credential: IVANOVA a certificate file in the store
        // directory MY, PETROV and GLAVVRACH key files.
        ASSERT_EQ(
            run(VESK_DEMO,
                {db, "--source", VESK_SOURCE_DIR, "--sert", "IVANOVA=" + certs + "/MY/ivanova.cer", "--sert",
                 "PETROV=" + certs + "/petrov.key", "--sert", "GLAVVRACH=" + certs + "/glavvrach.key"}),
            0);
        // These are set only after the demo is built. The second test checks that they are still
        // set, because its demo child inherits them.
        qputenv("VESK_STORE_DIR", QFile::encodeName(certs + "/MY"));
        qputenv("VESK_SOFTTOKEN_DIR", QFile::encodeName(certs + "/tokens"));
        qputenv("VESK_PKCS11_MODULE", SOFTTOKEN_MODULE);
        dm = vesk::test::attachDataModule(db, "SYSDBA", "masterkey");
    }
    // The queries are released while dm still exists. The environment is cleared so that nothing
    // carries over into the next test.
    void TearDown() override {
        qEmd.reset();
        qSigns.reset();
        ClearLoginState();
        DM = nullptr;
        for (const char* name : {"VESK_STORE_DIR", "VESK_SOFTTOKEN_DIR", "VESK_PKCS11_MODULE"})
            qunsetenv(name);
    }
    void login(const QString& name, const QString& password) {
        ClearLoginState();
        // The organisation is set before LoginOK, so the login is made in ORG1.
        vesk::login().pORGANIZATION_ID = "ORG1";
        LoginOK(name, password, 0);
    }
    // Every call replaces qEmd with a new open query, so a row position or reference taken from an
    // earlier call no longer holds.
    fb::Query& folder(int n) {
        qEmd = std::make_unique<fb::Query>(dm->Database, dm->Transaction);
        vesk::ApplyStatement(*qEmd,
                             vesk::ws::FolderStatement({n, {}, {}, {}}, vesk::ws::FolderUser::current()));
        qEmd->open();
        return *qEmd;
    }
    // The query uses the ID of qEmd's current row, so it must follow a successful locate.
    void loadSigns() {
        qSigns = std::make_unique<fb::Query>(dm->Database, dm->Transaction);
        vesk::ApplyStatement(
            *qSigns, vesk::ws::SignsStatement(vesk::login().pORGANIZATION_ID, qEmd->field("ID").asString()));
        qSigns->open();
    }
    void sign(const QString& id) {
        ASSERT_TRUE(folder(0).locate("ID", id)) << vesk::login().pUser.toStdString();
        loadSigns();
        SignCurrentDocument(*qEmd, *qSigns);
    }
    // The result is an invalid QVariant both for no row and for NULL, so isValid() means that a
    // non-null value exists.
    QVariant value(const QString& sql, const QString& id) {
        fb::Query q(dm->Database, dm->Transaction);
        q.setSql(sql);
        q.setParam("ID", id);
        q.open();
        return q.isEmpty() || q.field(0).isNull() ? QVariant() : q.field(0).value();
    }

    QTemporaryDir dir;
    QString certs, db;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<fb::Query> qEmd, qSigns;
    vesk::test::ScriptedDialogs dialogs;
};

TEST_F(DemoSigners, ADemoDocumentReachesTheRegister) {
    // A document that waits for both demo signers.
    login("IVANOVA", "123");
    QString id;
    // folder(0) reopens the query on every loop check, and qEmd->at reads that same fresh query.
    // The loop stops at the first match.
    for (int row = 0; row < folder(0).recordCount() && id.isEmpty(); ++row) {
        const QString candidate = qEmd->at(row, "ID").asString();
        // The document wanted has exactly two unsigned signatures, one of which belongs to signer
        // D02.
        if (value("select count(*) from SIGNS where EMDID=:ID and TS_SIGN is null and SIGNER_ID='D02'",
                  candidate)
                    .toInt() == 1 &&
            value("select count(*) from SIGNS where EMDID=:ID and TS_SIGN is null", candidate).toInt() == 2)
            id = candidate;
    }
    ASSERT_FALSE(id.isEmpty());
    // The length separates the credentials: IVANOVA's store certificate is over 70 bytes, while
    // PETROV's token credential is at most 70.
    EXPECT_GT(vesk::login().pSERT.size(), 70);
    sign(id);

    login("PETROV", "123");
    EXPECT_LE(vesk::login().pSERT.size(), 70);
    // The PIN answer is queued before signing so that the token prompt receives it.
    dialogs.answerInput(QStringLiteral("12345678"));
    sign(id);
    // The second and last personal signature must leave TS_PERS_SIGN set.
    EXPECT_TRUE(value("select TS_PERS_SIGN from EMD where ID=:ID", id).isValid());

    login("GLAVVRACH", "glav");
    CheckOrgSertificate();
    // This PIN is for the organisation's key used by SendToVESK, which must return an empty
    // string.
    dialogs.answerInput(QStringLiteral("12345678"));
    ASSERT_TRUE(folder(1).locate("ID", id));
    EXPECT_EQ(SendToVESK(vesk::CurrentDocument(*qEmd)), "");

    // One pass of the simulator must give the document an EMDRID, after which it is listed in
    // folder 5.
    EXPECT_EQ(run(VESK_SIMULATOR, {"--db", db, "--once"}), 0);
    EXPECT_TRUE(value("select EMDRID from EMD where ID=:ID", id).isValid());
    EXPECT_TRUE(folder(5).locate("ID", id));
}

// The demo's history made by the road itself: its documents stand in every state because the
// client's own routines signed and handed them over and the simulator posted, registered,
// answered, refused and reported them; so every signature and checksum in it verifies, and the
// ones still waiting are registered by the next pass.
TEST_F(DemoSigners, ADemoMadeByTheRoadHoldsOnlyRealSignatures) {
    const QString signedDb = dir.filePath("signed.fdb");
    for (const char* name : {"VESK_STORE_DIR", "VESK_SOFTTOKEN_DIR", "VESK_PKCS11_MODULE"})
        ASSERT_TRUE(qEnvironmentVariableIsSet(name));
    // --sign-with-pin makes the demo sign with the real credentials instead of leaving documents
    // unsigned.
    ASSERT_EQ(
        run(VESK_DEMO, {signedDb, "--source", VESK_SOURCE_DIR, "--sert",
                        "IVANOVA=" + certs + "/MY/ivanova.cer", "--sert", "PETROV=" + certs + "/petrov.key",
                        "--sert", "GLAVVRACH=" + certs + "/glavvrach.key", "--sign-with-pin", "12345678"}),
        0);
    fb::Database other;
    other.setDatabaseName(signedDb);
    other.setUserName("SYSDBA");
    other.setPassword("masterkey");
    other.connect();
    fb::Transaction tra(other);
    tra.start();
    // Each call returns the IDs that match the condition. commitRetaining closes the snapshot, so
    // the next call sees what the simulator has committed.
    auto ids = [&](const QString& condition) {
        fb::Query q(other, tra);
        q.setSql("select ID from EMD where " + condition);
        q.open();
        QStringList out;
        for (int row = 0; row < q.recordCount(); ++row)
            out << q.at(row, 0).asString();
        tra.commitRetaining(); // the next look sees what the simulator wrote
        return out;
    };
    // A correlated test on EMD.ID: true while any SIGNS row of the document is still unsigned.
    const QString unsignedRow = "exists(select * from SIGNS where EMDID=EMD.ID and TS_SIGN is null)";
    const struct {
        const char* state;
        QString condition;
    } states[] = {
        {"awaiting signatures", "TS_SEND is null and " + unsignedRow},
        {"signed by one of two",
         unsignedRow + " and exists(select * from SIGNS where EMDID=EMD.ID and TS_SIGN is not null)"},
        {"signed, awaiting the organisation", "not " + unsignedRow + " and TS_MO_SIGN is null"},
        {"organisation-signed, awaiting posting", "TS_MO_SIGN is not null and TS_SEND is null"},
        {"posted, awaiting the answer", "TS_SEND is not null and TS_RESPONSE is null"},
        {"registered", "EMDRID is not null"},
        {"refused for a key of the wrong algorithm", "ERROR containing 'Алгоритм ключа'"},
        {"refused while the register was unavailable", "ERROR starting with 'Сервис временно недоступен'"},
        {"answered by a linked document",
         "exists(select * from NOTICE n join GETFILEFROMVESK g on g.EMDRID=n.EMDRID where "
         "n.ASSOCIATION_EMDRID=EMD.EMDRID and g.TS_SEND is not null)"},
        {"reported by VIMIS", "TS_VIMIS is not null and VIMIS_STATUS is not null"},
        {"for VIMIS only", "SEMD_BETA='+'"},
    };
    // Every listed state must hold at least one document in the demo.
    for (const auto& s : states)
        EXPECT_FALSE(ids(s.condition).isEmpty()) << s.state;
    // No fully signed document may lack TS_PERS_SIGN.
    EXPECT_EQ(ids("not " + unsignedRow + " and TS_PERS_SIGN is null"), QStringList())
        << "a last signature without its completed request";

    // Each stored signature must verify against the demo CA, and more than 50 must have been
    // checked.
    vesk::test::CmsVerifier verifier(certs + "/CA/ca.cer");
    vesk::test::expectStoredSignaturesVerify(other, tra, verifier);
    EXPECT_GT(verifier.checked, 50);

    // The list is taken before the pass, excluding SEMD_BETA documents, and each of its documents
    // must be registered after one pass.
    const QStringList waiting = ids("TS_MO_SIGN is not null and TS_SEND is null and SEMD_BETA='-'");
    EXPECT_EQ(run(VESK_SIMULATOR, {"--db", signedDb, "--once"}), 0);
    for (const QString& id : waiting)
        EXPECT_EQ(ids("EMDRID is not null and ID='" + id + "'"), QStringList{id});
}

} // namespace
