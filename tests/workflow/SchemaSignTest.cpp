// The schema check on the road of signing: "Подписать" refuses a document that its kind's schema
// refuses and stores nothing; "Подписать все" passes such documents over and names them in one
// message; kinds without a schema, and a schema folder that cannot be used, leave signing as it was.

#include "core/LoginState.h"
#include "tests/common/SchemaFixtures.h"
#include "tests/workflow/WorkflowFixture.h"
#include "workspace/SignCommands.h"

using namespace wf;
using vesk::test::matchingDocument;
using vesk::test::mismatchingDocument;

namespace {

class SchemaSignTest : public WorkflowTest {
public:
    // Each test starts with two kinds in the schema folder: "169", whose schema documents can
    // match or fail, and "UND", whose schema file the sign-all message reports as not loaded. The
    // folder is configured only after both puts, so the setting points at a folder that already
    // holds them.
    SchemaSignTest() {
        schemas.put("169");
        schemas.put("UND", "broken-undefined-type.xsd");
        schemas.configure();
    }
    // A document of the kind with that text, as a producing system writes it.
    void insert(const QString& id, const QString& kind, const QByteArray& text,
                const QStringList& signers = {"DOC1"}) {
        // The "N-" number given here is what the sign-all message names, as "№ N-B-BAD", so each
        // id maps straight onto an expected line.
        insertDocument(id, signers, "DOC1", "N-" + id);
        // Kind and text are overwritten after insertion because the check chooses the schema by
        // KIND and validates TEXT.
        t.exec("update EMD set KIND=:K, TEXT=:T where ID=:ID", {{"K", kind}, {"T", text}, {"ID", id}});
    }
    void signDocument(const QString& id) {
        // The row is made current and its signature rows loaded into qSigns before
        // SignCurrentDocument reads both queries.
        list().locate("ID", id);
        loadSigns();
        SignCurrentDocument(*qEmd, *qSigns);
    }
    void signAll() {
        // qSigns is created on first use because SignAllDocuments takes it by reference; the
        // callback reloads it for each document the run moves to.
        if (!qSigns)
            qSigns = std::make_unique<fb::Query>(dm->Database, dm->Transaction);
        SignAllDocuments(*qEmd, *qSigns, [this] { loadSigns(); });
    }
    bool signedBy(const QString& id, const QString& signer = "DOC1") {
        // True when the select yields a valid TS_SIGN for this document and signer pair.
        return t
            .scalar("select TS_SIGN from SIGNS where EMDID=:ID and SIGNER_ID=:S", {{"ID", id}, {"S", signer}})
            .isValid();
    }
    // Nothing of the signature was stored: neither the row nor the request changed.
    void expectUntouched(const QString& id, const QByteArray& request) {
        // The id is streamed into every check so a failure inside a loop names its document.
        EXPECT_FALSE(signedBy(id)) << id.toStdString();
        EXPECT_TRUE(signatureOf(id, "DOC1").isEmpty()) << id.toStdString();
        EXPECT_EQ(storedXml(id), request) << id.toStdString();
        EXPECT_TRUE(isNull("TS_PERS_SIGN", id)) << id.toStdString();
    }

    vesk::test::SchemaFolder schemas;
};

TEST_F(SchemaSignTest, SignRefusesAMismatchAndSignsWhatMatchesOrHasNoSchema) {
    insert("OK", "169", matchingDocument());
    insert("BAD", "169", mismatchingDocument());
    // The root element is opened but never closed, so the text is not well-formed XML and is
    // reported as such, not as a schema mismatch.
    insert("NOT-XML", "169", "<ClinicalDocument xmlns=\"urn:hl7-org:v3\">");
    // Kind "24" has no schema in the folder, so even text that is not XML is signed as it stands.
    insert("NO-SCHEMA", "24", "not even XML");
    // The request is saved before signing so expectUntouched can show the refusal left it byte for
    // byte.
    const QByteArray request = storedXml("BAD");
    login(Who::Doctor);

    EXPECT_EQ(
        messageOf([&] { signDocument("BAD"); }),
        "Документ не соответствует схеме СЭМД: строка 4, элемент <effectiveTime>: этот элемент здесь не "
        "ожидается; ожидается <title>");
    expectUntouched("BAD", request);
    EXPECT_TRUE(
        messageOf([&] {
            signDocument("NOT-XML");
        }).startsWith("Документ не соответствует схеме СЭМД: текст документа не является документом XML"));
    expectUntouched("NOT-XML", storedXml("NOT-XML"));

    signDocument("OK");
    EXPECT_TRUE(signedBy("OK"));
    EXPECT_TRUE(verifies(signatureOf("OK", "DOC1"), matchingDocument()));
    EXPECT_FALSE(isNull("TS_PERS_SIGN", "OK"));
    signDocument("NO-SCHEMA");
    EXPECT_TRUE(verifies(signatureOf("NO-SCHEMA", "DOC1"), "not even XML"));
    // A refused sign reaches the test as an exception caught by messageOf, so no dialog is shown;
    // a busy depth of 0 shows the busy indicator was unwound on every path.
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

TEST_F(SchemaSignTest, SignAllPassesOverWhatTheCheckRefusesAndNamesItOnce) {
    insert("A-OK", "169", matchingDocument());
    insert("B-BAD", "169", mismatchingDocument());
    insert("C-NOS", "24", "<Справка/>");
    insert("D-UND", "UND", matchingDocument());
    insert("E-UND", "UND", matchingDocument());
    // DOC2 is the only signer here, so the doctor is not asked to sign it and the message must not
    // name it despite the mismatch.
    insert("F-OTHER", "169", mismatchingDocument(), {"DOC2"}); // not the employee's: no word of it
    insert("G-OK", "169", matchingDocument());
    login(Who::Doctor);
    // The cursor is placed on a document the run passes over, to check that the list returns to
    // that row afterwards.
    list().locate("ID", "E-UND");
    signAll();

    for (const char* id : {"A-OK", "C-NOS", "G-OK"})
        EXPECT_TRUE(signedBy(id)) << id;
    for (const char* id : {"B-BAD", "D-UND", "E-UND"})
        expectUntouched(id, storedXml(id));
    EXPECT_EQ(qEmd->field("ID").asString(), "E-UND");
    ASSERT_EQ(dialogs.shown().size(), 1);
    // The message names the kind's schema file by its path under the configured folder.
    const QString schemaFile = schemas.path() + "/UND/CDA.xsd";
    // Lines are joined with CRLF: a heading with the count 3, one line for B-BAD, and one line
    // naming D-UND and E-UND together because they fail with the same error.
    const QStringList lines = dialogs.shown()[0].text.split("\r\n");
    ASSERT_EQ(lines.size(), 3) << dialogs.shown()[0].text.toStdString();
    EXPECT_EQ(lines[0], "Не подписаны документы, не прошедшие проверку по схеме и правилам ФЛК СЭМД (3):");
    EXPECT_TRUE(lines[1].startsWith("№ N-B-BAD: Документ не соответствует схеме СЭМД: строка 4, элемент "
                                    "<effectiveTime>: "))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("№ N-D-UND, № N-E-UND: Схема СЭМД \"" + schemaFile + "\" не загружена: "))
        << lines[2].toStdString();
    EXPECT_EQ(dialogs.shown()[0].caption, "Сообщение");
    EXPECT_EQ(dialogs.shown()[0].icon, vesk::Icon::Warning);
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

TEST_F(SchemaSignTest, APassedOverListIsShownAlsoWhenTheRunStops) {
    insert("A-BAD", "169", mismatchingDocument(), {"DOC2"});
    insert("B-TOKEN", "169", matchingDocument(), {"DOC2"});
    login(Who::Nurse);
    // These soft-token calls are made to fail, so signing B-TOKEN throws and the run ends before
    // it finishes.
    qputenv("VESK_SOFTTOKEN_FAIL", "C_OpenSession=0xE0,C_GetSlotList=0xE0"); // the token is gone
    list();
    EXPECT_NE(messageOf([&] { signAll(); }), "no exception");
    // The failure variable is cleared right after the run, before any ASSERT could end the test
    // with it still set.
    qunsetenv("VESK_SOFTTOKEN_FAIL");
    EXPECT_FALSE(signedBy("B-TOKEN", "DOC2"));
    ASSERT_EQ(dialogs.shown().size(), 1);
    // The dialog still lists the document passed over earlier, although the run itself ended in an
    // exception.
    EXPECT_TRUE(dialogs.shown()[0].text.contains("№ N-A-BAD: Документ не соответствует схеме СЭМД"));
}

TEST_F(SchemaSignTest, AFolderThatCannotBeUsedIsReportedOnceAndSigningGoesOn) {
    // The setting points at a folder that does not exist, so every document is signed without a
    // check, mismatching ones included.
    schemas.configure(schemas.outside("missing"));
    insert("A", "169", mismatchingDocument());
    insert("B", "169", mismatchingDocument());
    insert("C", "169", mismatchingDocument());
    login(Who::Doctor);
    // One sign and then a sign-all together produce a single dialog: the missing folder is
    // reported once and not once per command or per document.
    signDocument("A");
    list();
    signAll();
    for (const char* id : {"A", "B", "C"})
        EXPECT_TRUE(signedBy(id)) << id;
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].text, "Папка схем СЭМД \"" + schemas.outside("missing") +
                                           "\", указанная в настройке SchemaFolder, не найдена. Документы "
                                           "подписываются без проверки по схемам.");
}

} // namespace
