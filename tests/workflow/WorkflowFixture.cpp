/*
 * Builds what each workflow test starts from. The constructor makes the database, either an
 * embedded file or a new file on a shared test server. It clears the login state and points the
 * store, soft-token and PKCS#11 variables at folders under dir. It writes the doctor's certificate
 * to the store, the nurse's and organisation's keys to a PIN-protected token, and the authority as
 * ca.pem. Finally it inserts the organisation and three employees. login() then sets the global
 * login state for one role, and insertDocument() writes as a producing system. list(),
 * openFolder() and loadSigns() reuse the qEmd and qSigns queries. The destructor resets those
 * queries before the data module goes.
 */
#include "tests/workflow/WorkflowFixture.h"

#include "core/Errors.h"
#include "core/IBErrMsg.h"
#include "core/LoginState.h"
#include "exchange/crc32.h"
#include "tests/common/DataModule.h"
#include "tests/common/FbServer.h"
#include "workspace/Folders.h"
#include "workspace/SignCommands.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace wf {

const QByteArray Text = "<ClinicalDocument>Заключение врача</ClinicalDocument>";
const QString Pin = QStringLiteral("12345678");
const QString Org = QStringLiteral("ORG1");

namespace {
// One server serves the tests of a suite, each with a database of its own.
QString nextServerFile() {
    // Each fixture built on a server gets a new file name: workflow-1.fdb, then workflow-2.fdb,
    // and so on.
    static int n = 0;
    return QStringLiteral("workflow-%1.fdb").arg(++n);
}
} // namespace

// db_ is declared before t and dm, so it exists when t binds to it and the data module attaches
// through t.
WorkflowTest::WorkflowTest(const vesk::test::FbServer* server)
    : db_(server ? std::make_unique<vesk::test::TestDb>(*server, nextServerFile(), false)
                 : std::make_unique<vesk::test::TestDb>()),
      t(*db_), dm(vesk::test::attachDataModule(t)) {
    // Starts from an empty login so an earlier test's user does not carry over.
    ClearLoginState();

    const Pki& pki = Pki::get();
    QDir().mkpath(dir.filePath("MY"));
    QDir().mkpath(dir.filePath("tokens"));
    // The variables are process-wide and are set here before any signer runs. VESK_SOFTTOKEN_FAIL
    // is removed so a value left by an earlier test has no effect.
    qputenv("VESK_STORE_DIR", QFile::encodeName(dir.filePath("MY")));
    qputenv("VESK_SOFTTOKEN_DIR", QFile::encodeName(dir.filePath("tokens")));
    qputenv("VESK_PKCS11_MODULE", SOFTTOKEN_MODULE);
    qunsetenv("VESK_SOFTTOKEN_FAIL");
    testcerts::writeToStore(dir.filePath("MY").toStdString(), "doctor", pki.doctor);
    testcerts::TokenSetup setup;
    setup.pin = Pin.toStdString();
    const std::string token = testcerts::createToken(dir.filePath("tokens").toStdString(), "token1", setup);
    testcerts::addToToken(token, "nurse", pki.nurse);
    testcerts::addToToken(token, "organisation", pki.organisation);
    QFile ca(dir.filePath("ca.pem"));
    // A failed open is recorded as a failure but construction goes on; verifies() later reads this
    // file as its -CAfile.
    EXPECT_TRUE(ca.open(QIODevice::WriteOnly));
    ca.write(QByteArray::fromStdString(pki.ca.pem()));

    t.exec("insert into S_ORGANIZATION (ID, NAME, FULLNAME) values ('ORG1', 'Больница', 'Больница')");
    auto user = [&](const char* name, const char* localId, const char* ss, const char* fam) {
        t.exec(QStringLiteral("insert into S_USER (NAME, LOCALID, FAM, IM, OT, SS, ORGANIZATION_ID) "
                              "values (:NAME, :LOCALID, :FAM, 'И', 'О', :SS, 'ORG1')"),
               {{"NAME", name}, {"LOCALID", localId}, {"FAM", fam}, {"SS", ss}});
    };
    user("IVANOV", "DOC1", "11111111145", "Иванов");
    user("PETROVA", "DOC2", "22222222256", "Петрова");
    // GLAVVRACH is stored with an empty SS string, not NULL.
    user("GLAVVRACH", "CHIEF", "", "Главный");
}

WorkflowTest::~WorkflowTest() {
    // The queries are reset before dm is destroyed after this body. DM is cleared because the data
    // module it may point to goes with dm.
    qSigns.reset();
    qEmd.reset();
    ClearLoginState();
    DM = nullptr;
    for (const char* name :
         {"VESK_STORE_DIR", "VESK_SOFTTOKEN_DIR", "VESK_PKCS11_MODULE", "VESK_SOFTTOKEN_FAIL"})
        qunsetenv(name);
}

void WorkflowTest::fixToday(const QDate& day) {
    // The old FixedClock is ended first; an invalid date leaves none, so the computer's clock
    // applies again.
    clock_.reset();
    if (day.isValid())
        clock_.emplace(day);
}

void WorkflowTest::login(Who who) {
    // After clearing, each role sets only its own fields. Doctor's pSERT is the certificate's DER,
    // Nurse's and Chief's are token key numbers used with the PIN, and Admin has no certificate.
    ClearLoginState();
    const Pki& pki = Pki::get();
    vesk::LoginState& s = vesk::login();
    s.pORGANIZATION_ID = Org;
    switch (who) {
    case Who::Doctor:
        s.pUser = "IVANOV", s.pSIGNER_ID = "DOC1", s.pSIGNER_SS = "11111111145", s.pSERT = der(pki.doctor);
        break;
    case Who::Nurse:
        s.pUser = "PETROVA", s.pSIGNER_ID = "DOC2", s.pSIGNER_SS = "22222222256",
        s.pSERT = keyNumber(pki.nurse);
        s.pSERT_Password = Pin;
        break;
    case Who::Chief:
        s.pUser = "GLAVVRACH", s.pSIGNER_ID = "CHIEF", s.pSERT = keyNumber(pki.organisation);
        s.pSIGN_ORGANIZATION = true;
        s.pSERT_Password = Pin;
        break;
    case Who::Admin:
        s.pUser = "ADMIN", s.pSIGNER_ID = "ADM", s.pLocalAdmin = true;
        break;
    }
}

// Builds one personalSignature block per signer, each with an empty signature element, and puts
// them in place of the template's <!--SIGNATURES--> marker.
QByteArray requestFor(const QStringList& signers) {
    QByteArray blocks;
    for (const QString& signer : signers)
        blocks += "<emdr:personalSignature><emdr:signer><emdr:localId>" + signer.toUtf8() +
                  "</emdr:localId><emdr:snils>" + snilsOf(signer).toUtf8() +
                  "</emdr:snils></emdr:signer><emdr:signature/></emdr:personalSignature>";
    return vesk::test::readSource("tests/workflow/request.xml").replace("<!--SIGNATURES-->", blocks);
}

// Only DOC1 and DOC2 have a SNILS; any other signer, such as CHIEF, gets an empty string.
QString snilsOf(const QString& signer) {
    return signer == QLatin1String("DOC1")   ? QStringLiteral("11111111145")
           : signer == QLatin1String("DOC2") ? QStringLiteral("22222222256")
                                             : QString();
}

void WorkflowTest::insertDocument(const QString& id, const QStringList& signers, const QString& author,
                                  const QString& number) {
    // LOCALUID repeats ID, and DOCUMENTNUMBER falls back to the id when number is empty.
    t.exec(
        QStringLiteral("insert into EMD (ID, LOCALUID, KIND, ORGANIZATION, DOCUMENTNUMBER, CREATIONDATE, "
                       "DESCRIPTION, XML, TEXT, SIGNER_ID, SENDER_SYSTEM) values (:ID, :ID, '1', :ORG, :NUM, "
                       "current_timestamp, 'Документ', :XML, :TEXT, :AUTHOR, 'emdr-rmis-001')"),
        {{"ID", id},
         {"ORG", Org},
         {"NUM", number.isEmpty() ? id : number},
         {"XML", requestFor(signers)},
         {"TEXT", Text},
         {"AUTHOR", author}});
    for (const QString& signer : signers) {
        const QString ss = snilsOf(signer);
        // An empty SNILS is stored as NULL, so a CHIEF row has SIGNER_SS null.
        t.exec(QStringLiteral("insert into SIGNS (EMDID, SIGNER_ID, SIGNER_SS) values (:ID, :SIGNER, :SS)"),
               {{"ID", id}, {"SIGNER", signer}, {"SS", ss.isEmpty() ? QVariant() : QVariant(ss)}});
    }
}

QVariant WorkflowTest::value(const QString& sql, const QString& id) {
    return t.scalar(sql, {{"ID", id}});
}

bool WorkflowTest::isNull(const QString& column, const QString& id) {
    // The column name is pasted into the SQL text, not bound. An invalid QVariant from scalar is
    // taken as NULL.
    return !value(QStringLiteral("select %1 from EMD where ID=:ID").arg(column), id).isValid();
}

QByteArray WorkflowTest::signatureOf(const QString& id, const QString& signer) {
    return t.scalar("select TEXT from SIGNS where EMDID=:ID and SIGNER_ID=:S", {{"ID", id}, {"S", signer}})
        .toByteArray();
}

fb::Query& WorkflowTest::list() {
    // qEmd is also used by openFolder; the statement is set here only when this call creates the
    // query.
    if (!qEmd) {
        qEmd = std::make_unique<fb::Query>(dm->Database, dm->Transaction);
        qEmd->setSql(QStringLiteral("select * from EMD where ORGANIZATION=:ORG\norder by 1"));
        qEmd->setParam(QStringLiteral("ORG"), Org);
    }
    // Closing and reopening rereads the rows, including those committed since the last open.
    qEmd->close();
    qEmd->open();
    return *qEmd;
}

fb::Query& WorkflowTest::openFolder(int n) {
    if (!qEmd)
        qEmd = std::make_unique<fb::Query>(dm->Database, dm->Transaction);
    // Opens folder n for the current user with the other three filter fields left empty.
    vesk::ApplyStatement(*qEmd, vesk::ws::FolderStatement({n, {}, {}, {}}, vesk::ws::FolderUser::current()));
    qEmd->open();
    return *qEmd;
}

void WorkflowTest::loadSigns() {
    if (!qSigns)
        qSigns = std::make_unique<fb::Query>(dm->Database, dm->Transaction);
    // Requires qEmd open on a current row, whose ID selects the signatures loaded.
    vesk::ApplyStatement(*qSigns, vesk::ws::SignsStatement(vesk::login().pORGANIZATION_ID,
                                                           qEmd->field(QStringLiteral("ID")).asString()));
    qSigns->open();
}

bool WorkflowTest::verifies(const QByteArray& signature, const QByteArray& content) {
    // The signature and content are written to temporary files for the openssl command, and
    // removed with work on return.
    QTemporaryDir work;
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(work.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    QProcess p;
    p.start("openssl", {"cms", "-verify", "-engine", "gost", "-binary", "-inform", "DER", "-in",
                        write("sig.der", signature), "-content", write("text", content), "-CAfile",
                        dir.filePath("ca.pem"), "-purpose", "any", "-out", "/dev/null"});
    p.waitForFinished(60000);
    // True only when openssl exits normally with code 0 within the 60-second wait.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

int WorkflowTest::expectSignaturesVerify(const QString& id) {
    const vesk::XmlDocument stored = vesk::XmlDocument::parse(storedXml(id));
    xmlNodePtr rdr = SelectNode(CheckFaultAndGetBody(stored.documentElement()), "registerDocumentRequest");
    QList<xmlNodePtr> signatures;
    // A request without registerDocumentRequest yields no signatures and a return value of 0.
    for (xmlNodePtr c = rdr ? rdr->children : nullptr; c; c = c->next)
        if (vesk::hasLocalName(c, "personalSignature"))
            signatures << SelectNode(c, "signature");
        else if (vesk::hasLocalName(c, "orgSignature") && SelectNode(c, "data"))
            signatures << c;
    for (xmlNodePtr signature : signatures) {
        const QByteArray data = DecodeBase64_UTF8(vesk::nodeText(SelectNode(signature, "data")));
        EXPECT_FALSE(data.isEmpty());
        EXPECT_EQ(vesk::nodeText(SelectNode(signature, "checksum")), vesk::checksumText(data));
        // Checked over the default content, Text.
        EXPECT_TRUE(verifies(data));
    }
    return int(signatures.size());
}

void expectLockConflict(const std::function<void()>& call) {
    // The call must throw fb::Error with the deadlock code and an update conflict among its codes.
    // Returning normally is a failure, and other exception types propagate.
    try {
        call();
        ADD_FAILURE() << "no lock conflict";
    } catch (const fb::Error& e) {
        EXPECT_EQ(e.code(), fb::Deadlock) << e.message().toStdString();
        EXPECT_TRUE(e.has(fb::UpdateConflict));
        EXPECT_EQ(GetErrorName(e.code()), "Эта запись редактируется другим пользователем.");
    }
}

} // namespace wf
