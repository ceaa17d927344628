// The sending-service simulator as a second process on the client's database.

#include "tests/common/FbServer.h"
#include "tests/common/SchemaFixtures.h"
#include "tests/common/TestDb.h"
#include "tests/workflow/OutsideParties.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>

using namespace vesk::test;

namespace {

// Path of the simulator executable, fixed at build time by the VESK_SIMULATOR macro; every test
// starts it as a separate process against the test's database.
const QString Simulator = QStringLiteral(VESK_SIMULATOR);

// Fixture with one signing key shared by the whole suite and a fresh TestDb for each test; the
// helpers insert documents, run the simulator and read the EMD row back afterwards.
class SimulatorTest : public ::testing::Test {
protected:
    // The key is made once per suite because every test signs with it; a case that needs another
    // algorithm builds its own GostKey locally.
    static void SetUpTestSuite() { key = new GostKey; }
    static void TearDownTestSuite() {
        delete key;
        key = nullptr;
    }
    // Stops each test at once if the key could not be created, printing its error, so a key
    // problem is not mistaken for a simulator fault.
    void SetUp() override { ASSERT_TRUE(key->ok()) << key->error().toStdString(); }

    // A request of the document, signed as the client signs it: every value right.
    static RequestParts goodParts(const QString& id, const QByteArray& text) {
        RequestParts r;
        r.messageId = id;
        r.personal = {PersonalSignature{}};
        // The personal and the organisation signatures are two separate detached signatures over
        // the same text, with exactly one personal signer entry.
        r.personal[0].value = signatureValue(key->sign(text));
        r.org = signatureValue(key->sign(text));
        return r;
    }
    void insertGood(const QString& id) {
        // The request is built for the same id as the row, so its messageId matches the row's ID,
        // which the simulator compares (see the BAD-ID case).
        const QByteArray text = documentText(id);
        insertDocument(db.db(), id, requestXml(goodParts(id, text)), text);
    }
    // Runs the simulator with --db and the extra arguments and captures its output; a non-zero
    // exit is an EXPECT, not an ASSERT, so the test goes on to check the rows and can still print
    // the output.
    int simulate(const QStringList& extra = {}, QString* output = nullptr) {
        QString out;
        const int rc = runProgram(Simulator, QStringList{"--db", db.path()} + extra, &out);
        if (output)
            *output = out;
        EXPECT_EQ(rc, 0) << out.toStdString();
        return rc;
    }
    QVariant column(const QString& id, const QString& name) {
        // The column name is spliced into the SQL text, while the ID is bound as a parameter; only
        // fixed column names from these tests are passed in.
        return db.scalar("select " + name + " from EMD where ID = :ID", {{"ID", id}});
    }
    QByteArray blob(const QString& id, const QString& name) {
        // Reads through the fixture's own transaction and returns the first field as raw bytes,
        // which suits the XML and JSON blob columns.
        fb::Query q(db.db(), db.tra());
        q.setSql("select " + name + " from EMD where ID = :ID");
        q.setParam("ID", id);
        q.open();
        return q.field(0).asBytes();
    }
    // Every column of the row as text, to tell whether anything changed.
    QStringList snapshot(const QString& id) {
        fb::Query q(db.db(), db.tra());
        q.setSql("select * from EMD where ID = :ID");
        q.setParam("ID", id);
        q.open();
        QStringList out;
        // Each field's bytes are Base64-encoded so binary blobs compare as plain strings; the name
        // prefix shows which column differs when the lists do not match.
        for (int c = 0; c < q.fieldCount(); ++c)
            out << q.fieldName(c) + '=' + QString::fromLatin1(q.field(c).asBytes().toBase64());
        return out;
    }

    // Static so that the static goodParts and the captureless lambdas of the fault cases can reach
    // it.
    static GostKey* key;
    TestDb db;
};

GostKey* SimulatorTest::key = nullptr;

TEST_F(SimulatorTest, AcceptsACorrectlySignedDocumentAndRegistersIt) {
    const QByteArray text = documentText("DOC-OK");
    // Checks the test signature with openssl first, so a later refusal points at the simulator
    // rather than at the signatures.
    ASSERT_TRUE(verifiedByOpenssl(key->sign(text), text)); // the signatures of these tests are sound
    insertGood("DOC-OK");
    simulate({"--once"});

    EXPECT_FALSE(column("DOC-OK", "TS_SEND").isNull());
    // A successful posting leaves TRY_COUNT at 0; every refusal in the tests below counts one try.
    EXPECT_EQ(column("DOC-OK", "TRY_COUNT").toInt(), 0);
    const QByteArray ack = blob("DOC-OK", "SYNC_RESPONSE");
    EXPECT_EQ(xmlText(ack, {"Body", "acknowledgment", "status"}), "success");
    EXPECT_FALSE(xmlText(ack, {"Body", "acknowledgment", "errors"}));
    EXPECT_EQ(xmlText(ack, {"Header", "relatesTo"}), "DOC-OK");

    const QString emdrId = column("DOC-OK", "EMDRID").toString();
    EXPECT_FALSE(emdrId.isEmpty());
    // A first registration has no version suffix; only replacements get "/n", as the next test
    // shows.
    EXPECT_FALSE(emdrId.contains('/'));
    EXPECT_FALSE(column("DOC-OK", "REGISTRATIONDATE").isNull());
    EXPECT_FALSE(column("DOC-OK", "TS_RESPONSE").isNull());
    EXPECT_TRUE(column("DOC-OK", "ERROR").isNull());
    const QByteArray result = blob("DOC-OK", "TEXT_RESPONSE");
    EXPECT_EQ(xmlText(result, {"Body", "registerDocumentResult", "status"}), "success");
    EXPECT_EQ(xmlText(result, {"Body", "registerDocumentResult", "emdrId"}), emdrId);
}

// The expected number is the replaced root, a slash, and its version plus one, an empty version
// counting as 1: root with "" gives "/2", root with "3" gives "/4".
TEST_F(SimulatorTest, AReplacementContinuesTheNumberOfTheReplacedDocument) {
    struct Case {
        QString root, version, expected;
    };
    const QList<Case> cases = {{"1700000000001", "", "1700000000001/2"},
                               {"1700000000002", "3", "1700000000002/4"}};
    // Both replacements are inserted before a single run, so one pass handles them together.
    for (int i = 0; i < cases.size(); ++i) {
        const QString id = QString("DOC-R%1").arg(i);
        const QByteArray text = documentText(id);
        RequestParts r = goodParts(id, text);
        r.replaceRoot = cases[i].root;
        r.replaceVersion = cases[i].version;
        insertDocument(db.db(), id, requestXml(r), text);
    }
    simulate({"--once"});
    for (int i = 0; i < cases.size(); ++i)
        EXPECT_EQ(column(QString("DOC-R%1").arg(i), "EMDRID").toString(), cases[i].expected);
}

// Each case starts from a good request and spoils one part; it expects the first error's code, a
// piece of its message and how many error items the acknowledgment holds.
TEST_F(SimulatorTest, RefusesEachKindOfFaultWithItsErrors) {
    struct Case {
        const char* id;
        std::function<QByteArray(RequestParts&, const QByteArray& text)> spoil;
        QString code;    // the first error
        QString message; // a piece of its message
        int items;       // errors in the acknowledgment
    };
    const QList<Case> cases = {
        {"BAD-CRC",
         [](RequestParts& r, const QByteArray&) {
             r.personal[0].value.checksum = "12345";
             return requestXml(r);
         },
         "CHECKSUM_MISMATCH", "ЭП сотрудника не верна (СНИЛС 12345678901): контрольная сумма 12345", 1},
        {"BAD-TEXT",
         [](RequestParts& r, const QByteArray&) {
             // Signing a different text invalidates both the personal and the organisation
             // signature, which is why this case expects two items.
             r.personal[0].value = signatureValue(key->sign("другой текст"));
             r.org = signatureValue(key->sign("другой текст"));
             return requestXml(r);
         },
         "SIGNATURE_INVALID", "ЭП сотрудника не верна (СНИЛС 12345678901): подпись не соответствует тексту",
         2},
        {"NO-ORG",
         [](RequestParts& r, const QByteArray&) {
             r.org.reset();
             return requestXml(r);
         },
         "ELEMENT_MISSING", "Body/registerDocumentRequest/orgSignature", 1},
        {"BAD-ID",
         [](RequestParts& r, const QByteArray&) {
             r.messageId = "OTHER";
             return requestXml(r);
         },
         "MESSAGE_ID_MISMATCH", "messageId (OTHER)", 1},
        {"NO-CLIENT",
         [](RequestParts& r, const QByteArray&) {
             r.clientEntityId.clear();
             return requestXml(r);
         },
         "ELEMENT_EMPTY", "clientEntityId", 1},
        {"NO-SYSTEM",
         [](RequestParts& r, const QByteArray&) {
             r.system.clear();
             return requestXml(r);
         },
         "ELEMENT_EMPTY", "Body/registerDocumentRequest/system", 1},
        {"NO-DATA",
         [](RequestParts& r, const QByteArray&) {
             // Emptying the personal signature's value also yields two error items, the first
             // naming the empty data element.
             r.personal[0].value = {};
             return requestXml(r);
         },
         "ELEMENT_EMPTY", "personalSignature/signature/data", 2},
        {"NO-SIGNER",
         [](RequestParts& r, const QByteArray&) {
             r.personal.clear();
             return requestXml(r);
         },
         "ELEMENT_MISSING", "Body/registerDocumentRequest/personalSignature", 1},
        {"NOT-CMS",
         [](RequestParts& r, const QByteArray&) {
             r.org = signatureValue("not a signature");
             return requestXml(r);
         },
         "SIGNATURE_INVALID", "ЭП МО не верна: данные подписи не являются подписью CMS", 1},
        {"ATTACHED",
         [](RequestParts& r, const QByteArray& text) {
             r.org = signatureValue(key->sign(text, true));
             return requestXml(r);
         },
         "SIGNATURE_INVALID", "ЭП МО не верна: подпись должна быть отсоединенной", 1},
        {"RSA",
         [](RequestParts& r, const QByteArray& text) {
             // Only the personal signature is made with a temporary RSA key; the organisation
             // signature stays the good GOST one.
             r.personal[0].value = signatureValue(GostKey(GostKey::Algorithm::Rsa).sign(text));
             return requestXml(r);
         },
         "SIGNATURE_ALGORITHM", "ЭП сотрудника не верна (СНИЛС 12345678901): подпись выполнена не по ГОСТ",
         1},
        {"MALFORMED", [](RequestParts& r, const QByteArray&) { return requestXml(r).left(300); },
         "XML_PARSE_ERROR", "не является правильно построенным XML", 1},
    };
    // All spoiled documents go in first and are processed by one run; SCOPED_TRACE then tags each
    // failure with its case id.
    for (const Case& c : cases) {
        const QByteArray text = documentText(c.id);
        RequestParts r = goodParts(c.id, text);
        insertDocument(db.db(), c.id, c.spoil(r, text), text);
    }
    simulate({"--once"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const QByteArray ack = blob(c.id, "SYNC_RESPONSE");
        EXPECT_EQ(xmlText(ack, {"Body", "acknowledgment", "status"}), "error");
        EXPECT_EQ(xmlCount(ack, {"Body", "acknowledgment", "errors"}, "item"), c.items) << ack.toStdString();
        // The path reaches only the first item, so code and message are checked for the first
        // error alone.
        EXPECT_EQ(xmlText(ack, {"Body", "acknowledgment", "errors", "item", "code"}), c.code);
        const QString message =
            xmlText(ack, {"Body", "acknowledgment", "errors", "item", "message"}).value_or("");
        EXPECT_TRUE(message.contains(c.message)) << message.toStdString();
        EXPECT_FALSE(column(c.id, "TS_SEND").isNull());
        EXPECT_EQ(column(c.id, "TRY_COUNT").toInt(), 1);
        // The ERROR column holds the first error message truncated to 255 characters.
        EXPECT_EQ(column(c.id, "ERROR").toString(), message.left(255));
        EXPECT_FALSE(column(c.id, "TS_RESPONSE").isNull());
        EXPECT_TRUE(column(c.id, "EMDRID").isNull());
        EXPECT_EQ(xmlText(blob(c.id, "TEXT_RESPONSE"), {"Body", "registerDocumentResult", "status"}),
                  "error");
    }
}

TEST_F(SimulatorTest, WithSchemasRefusesADocumentThatDoesNotMatchItsKindsSchema) {
    SchemaFolder schemas;
    // Only the schema for kind "169" is placed in the folder; the documents use that kind.
    schemas.put("169");
    const QList<std::pair<QString, QByteArray>> docs{
        {"S-OK", matchingDocument()}, {"S-BAD", mismatchingDocument()}, {"S-NOT-XML", "<ClinicalDocument>"}};
    for (const auto& [id, text] : docs)
        insertDocument(db.db(), id, requestXml(goodParts(id, text)), text);
    // --schemas turns on validation of the document text against its kind's schema.
    simulate({"--once", "--schemas", schemas.path()});
    EXPECT_FALSE(column("S-OK", "EMDRID").isNull());
    const struct {
        const char *id, *code, *message;
    } refused[] = {{"S-BAD", "SCHEMA_VALIDATION_ERROR",
                    "Документ не соответствует схеме СЭМД: строка 4, элемент <effectiveTime>: Element "
                    "'{urn:hl7-org:v3}effectiveTime': This element is not expected."},
                   {"S-NOT-XML", "XML_PARSE_ERROR",
                    "Документ не соответствует схеме СЭМД: текст документа не является документом XML"}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.id);
        const QByteArray ack = blob(r.id, "SYNC_RESPONSE");
        EXPECT_EQ(xmlText(ack, {"Body", "acknowledgment", "errors", "item", "code"}), r.code);
        EXPECT_TRUE(column(r.id, "ERROR").toString().startsWith(QString::fromUtf8(r.message)))
            << column(r.id, "ERROR").toString().toStdString();
        EXPECT_EQ(column(r.id, "TRY_COUNT").toInt(), 1);
        EXPECT_TRUE(column(r.id, "EMDRID").isNull());
    }

    // Without the schemas the same document is registered; a folder that is not there stops the run.
    const QByteArray text = mismatchingDocument();
    insertDocument(db.db(), "S-BAD-2", requestXml(goodParts("S-BAD-2", text)), text);
    // runProgram is used directly because simulate would expect exit code 0; a schemas folder that
    // does not exist must end the run with code 2 before anything is posted, so S-BAD-2 keeps a
    // null TS_SEND.
    EXPECT_EQ(runProgram(Simulator, {"--db", db.path(), "--once", "--schemas", schemas.outside("none")}), 2);
    EXPECT_TRUE(column("S-BAD-2", "TS_SEND").isNull());
    // Without --schemas the same mismatching text is registered.
    simulate({"--once"});
    EXPECT_FALSE(column("S-BAD-2", "EMDRID").isNull());
}

TEST_F(SimulatorTest, LeavesDocumentsThatAreNotReadyForPostingUnchanged) {
    const QByteArray text = documentText("X");
    // The two rows differ from a good row only in insertDocument's last arguments (false here, "+"
    // below), and every column must stay exactly as it was after a run.
    insertDocument(db.db(), "NOT-ORG-SIGNED", requestXml(goodParts("NOT-ORG-SIGNED", text)), text, false);
    insertDocument(db.db(), "VIMIS-ONLY", requestXml(goodParts("VIMIS-ONLY", text)), text, true, "+");
    const QStringList before1 = snapshot("NOT-ORG-SIGNED"), before2 = snapshot("VIMIS-ONLY");
    simulate({"--once"});
    EXPECT_EQ(snapshot("NOT-ORG-SIGNED"), before1);
    EXPECT_EQ(snapshot("VIMIS-ONLY"), before2);
}

TEST_F(SimulatorTest, APostedDocumentIsNeverTouchedAgain) {
    insertGood("DOC-OK");
    insertGood("DOC-BAD");
    // The request XML is overwritten with unparsable bytes after insertion, so the first run
    // refuses this row.
    db.exec("update EMD set XML = :XML where ID = 'DOC-BAD'", {{"XML", QByteArray("<broken")}});
    simulate({"--once"});
    // Snapshots are taken after the first run; later runs, including one with --reject-all, may
    // change neither the registered nor the refused row.
    const QStringList ok = snapshot("DOC-OK"), bad = snapshot("DOC-BAD");
    simulate({"--once"});
    simulate({"--once", "--reject-all"});
    EXPECT_EQ(snapshot("DOC-OK"), ok);
    EXPECT_EQ(snapshot("DOC-BAD"), bad);
}

TEST_F(SimulatorTest, ARowLockedByAnotherTransactionIsSkippedNotWaitedFor) {
    insertGood("DOC-LOCKED");
    insertGood("DOC-FREE");
    // A second transaction updates the row without committing, holding its row lock while the
    // simulator runs.
    fb::Transaction other(db.db());
    other.start();
    fb::Statement hold(db.db(), other);
    // Writing 0 to TRY_COUNT changes no data and only takes the lock; the TS_SEND condition and
    // the count of 1 confirm the row was unsent and is now locked.
    hold.setSql("update EMD set TRY_COUNT = 0 where ID = 'DOC-LOCKED' and TS_SEND is null");
    ASSERT_EQ(hold.execute(), 1);

    QString out;
    simulate({"--once"}, &out);
    // The simulator must report the skipped row in its output, leave it unsent, and still register
    // the unlocked one instead of blocking.
    EXPECT_TRUE(out.contains("пропущено 1")) << out.toStdString();
    EXPECT_TRUE(column("DOC-LOCKED", "TS_SEND").isNull());
    EXPECT_FALSE(column("DOC-FREE", "EMDRID").isNull());

    // Rolling back releases the lock, so the next run posts the row.
    other.rollback();
    simulate({"--once"});
    EXPECT_FALSE(column("DOC-LOCKED", "EMDRID").isNull());
}

TEST_F(SimulatorTest, AnswersInTheNextPassWhenAskedTo) {
    insertGood("DOC-LATER");
    // With --answer-later a pass only posts the document: TS_SEND is set while the response and
    // registration wait for the next pass.
    simulate({"--once", "--answer-later"});
    EXPECT_FALSE(column("DOC-LATER", "TS_SEND").isNull());
    EXPECT_TRUE(column("DOC-LATER", "TS_RESPONSE").isNull());
    EXPECT_TRUE(column("DOC-LATER", "EMDRID").isNull());
    simulate({"--once", "--answer-later"});
    EXPECT_FALSE(column("DOC-LATER", "EMDRID").isNull());
    EXPECT_FALSE(column("DOC-LATER", "TS_RESPONSE").isNull());
}

TEST_F(SimulatorTest, RejectAllRefusesWithTheWrongKeyAlgorithmError) {
    insertGood("DOC-REJ");
    // --reject-all refuses even a well-signed document with this fixed message and counts one try.
    simulate({"--once", "--reject-all"});
    EXPECT_EQ(column("DOC-REJ", "ERROR").toString(),
              "ЭП сотрудника не верна: Алгоритм ключа не соответствует алгоритму подписи");
    EXPECT_TRUE(column("DOC-REJ", "EMDRID").isNull());
    EXPECT_EQ(column("DOC-REJ", "TRY_COUNT").toInt(), 1);
}

TEST_F(SimulatorTest, EveryNthPostingMeetsAnUnavailableRegister) {
    for (const char* id : {"U1", "U2", "U3", "U4"})
        insertGood(id);
    // With --unavailable-every 2, of four postings the second and the fourth meet the unavailable
    // service; this relies on rows being taken in insertion order U1 to U4.
    simulate({"--once", "--unavailable-every", "2"});
    for (const char* id : {"U1", "U3"})
        EXPECT_FALSE(column(id, "EMDRID").isNull()) << id;
    for (const char* id : {"U2", "U4"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(column(id, "EMDRID").isNull());
        EXPECT_EQ(column(id, "ERROR").toString(), "Сервис временно недоступен, повторите отправку позже");
        EXPECT_EQ(column(id, "TRY_COUNT").toInt(), 1);
    }
}

TEST_F(SimulatorTest, NoticesDeliverALinkedDocumentAndVimisReportsItsStatus) {
    insertGood("DOC-N");
    const QByteArray text = documentText("VIMIS");
    insertDocument(db.db(), "VIMIS-ONLY", requestXml(goodParts("VIMIS-ONLY", text)), text, true, "+");
    // --notices makes a registered document produce a notice with a file to fetch, and --vimis
    // writes the given status to the rows, including the VIMIS-only row that is never posted.
    simulate({"--once", "--notices", "--vimis", "processed"});

    const QString emdrId = column("DOC-N", "EMDRID").toString();
    ASSERT_FALSE(emdrId.isEmpty());
    fb::Query q(db.db(), db.tra());
    // The notice is found through ASSOCIATION_EMDRID, the registration number of DOC-N, and joined
    // to the file request by the notice's own EMDRID; exactly one must exist.
    q.setSql(
        "select NOTICE.DOCKIND, GETFILEFROMVESK.TS_SEND, GETFILEFROMVESK.TEXT_SEND from NOTICE join "
        "GETFILEFROMVESK on (GETFILEFROMVESK.EMDRID = NOTICE.EMDRID) where NOTICE.ASSOCIATION_EMDRID = :R");
    q.setParam("R", emdrId);
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.field("DOCKIND").asString(), "169");
    EXPECT_FALSE(q.field("TS_SEND").isNull());
    const QByteArray file = q.field("TEXT_SEND").asBytes();
    EXPECT_EQ(xmlText(file, {"Body", "sendDocumentFileRequest", "status"}), "success");
    // The delivered file is Base64 inside the request; its decoded title must name the source
    // document.
    const QByteArray cda = QByteArray::fromBase64(
        xmlText(file, {"Body", "sendDocumentFileRequest", "file", "data"}).value_or("").toLatin1());
    EXPECT_TRUE(xmlText(cda, {"title"}).value_or("").contains("DOC-N")) << cda.toStdString();

    for (const char* id : {"DOC-N", "VIMIS-ONLY"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(column(id, "VIMIS_STATUS").toString(), "processed");
        EXPECT_FALSE(column(id, "TS_VIMIS").isNull());
        EXPECT_EQ(
            QJsonDocument::fromJson(blob(id, "VIMIS_TEXT_RESPONSE")).object().value("status").toString(),
            "processed");
    }
    EXPECT_TRUE(column("VIMIS-ONLY", "TS_SEND").isNull());
}

TEST_F(SimulatorTest, LoopRunsUntilAskedToStop) {
    QProcess sim;
    // Loop mode with a 100 ms interval; the document is inserted only after the start, so a later
    // pass must pick it up.
    sim.start(Simulator, {"--db", db.path(), "--loop", "--interval", "100"});
    ASSERT_TRUE(sim.waitForStarted());
    insertGood("DOC-LOOP");
    QElapsedTimer waited;
    waited.start();
    // Polls every 100 ms and gives up after 60 seconds, then checks registration.
    while (column("DOC-LOOP", "EMDRID").isNull() && waited.elapsed() < 60000)
        QThread::msleep(100);
    EXPECT_FALSE(column("DOC-LOOP", "EMDRID").isNull());
    // The simulator's attachment is the last one: that detach is the one that must return.
    db.tra().commit();
    db.db().disconnect();
    ::kill(pid_t(sim.processId()), SIGTERM);
    const bool finished = sim.waitForFinished(30000);
    if (!finished)
        sim.kill();
    ASSERT_TRUE(finished);
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
}

// Through a Firebird server, as workstations share the database.
TEST(SimulatorThroughServer, PostsAndRegistersAndRefusesAWrongPassword) {
    // Uses no fixture: it builds its own key, starts a server and creates the database there,
    // connecting by user name and password.
    GostKey key;
    ASSERT_TRUE(key.ok()) << key.error().toStdString();
    FbServer server;
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    const QString conn = server.connectionString("vesk.fdb");
    fb::Database::create(conn, "SYSDBA", FbServer::Password);
    fb::Database db;
    db.setDatabaseName(conn);
    db.setUserName("SYSDBA");
    db.setPassword(FbServer::Password);
    db.connect();
    // Loads the real schema from db/schema.sql into the fresh server database.
    fb::executeScript(db, QString::fromUtf8(readSource("db/schema.sql")));
    const QByteArray text = documentText("S1");
    // Built like goodParts, but the row id DOC-SRV differs from the text's id "S1"; both
    // signatures cover the stored text.
    RequestParts r;
    r.messageId = "DOC-SRV";
    r.personal = {PersonalSignature{}};
    r.personal[0].value = signatureValue(key.sign(text));
    r.org = signatureValue(key.sign(text));
    insertDocument(db, "DOC-SRV", requestXml(r), text);

    QString out;
    // A wrong password must make the run fail; the same output string is reused, so a failure
    // below shows the second run's output.
    EXPECT_NE(
        runProgram(Simulator, {"--db", conn, "--user", "SYSDBA", "--password", "wrong", "--once"}, &out), 0);
    EXPECT_EQ(runProgram(Simulator,
                         {"--db", conn, "--user", "SYSDBA", "--password", FbServer::Password, "--once"},
                         &out),
              0)
        << out.toStdString();
    // A new transaction on this connection reads the row as the simulator committed it.
    fb::Transaction tra(db);
    tra.start();
    fb::Query q(db, tra);
    q.setSql("select EMDRID, TRY_COUNT, ERROR from EMD where ID = 'DOC-SRV'");
    q.open();
    EXPECT_FALSE(q.field("EMDRID").isNull())
        << q.field("ERROR").asString().toStdString() << out.toStdString();
    EXPECT_EQ(q.field("TRY_COUNT").asInteger(), 0);
}

} // namespace
