// The format-logic rules on the road of a document: "Подписать" refuses a document that breaks a
// rule of its kind and stores nothing, "Подписать все" and "Отправить все" pass such documents
// over and name them, automatic sending tries one once, every violation goes to the error log,
// and the register's simulator refuses a document that reached it with the rule's code and text.

#include "core/Config.h"
#include "core/IBErrDlg.h"
#include "core/LoginState.h"
#include "core/Settings.h"
#include "core/fb/Win1251.h"
#include "exchange/AutoSendRun.h"
#include "tests/common/LoggedSendView.h"
#include "tests/rules/RulesFixture.h"
#include "tests/workflow/WorkflowFixture.h"
#include "tools/simulator/Gost.h"
#include "tools/simulator/Simulator.h"
#include "workspace/SendCommands.h"
#include "workspace/SignCommands.h"

using namespace wf;
using vesk::test::publishedDocument;
using vesk::test::publishedDocumentText;

namespace {

// Starts from kind 169's filled demo document and replaces one fragment. The EXPECT makes a
// drifted demo file fail here, instead of yielding a "broken" document that breaks nothing.
QByteArray broken(const char* what, const char* with) {
    QString text = publishedDocumentText("169");
    EXPECT_TRUE(text.contains(QString::fromUtf8(what)));
    return text.replace(QString::fromUtf8(what), QString::fromUtf8(with)).toUtf8();
}

// The kind's code where the dictionary wants 88 or 122 (У1-13), and no template (У1-11).
const QByteArray WrongCode = broken("<code code=\"88\"", "<code code=\"169\"");
// Removing the template element breaks rule У1-11.
const QByteArray NoTemplate = broken("<templateId root=\"1.2.643.5.1.13.13.14.88.9.2\"/>", "");

class RulesRoadTest : public WorkflowTest {
public:
    // Publishes kind 169 and points the configuration at it, so every test starts with these rules
    // in force.
    RulesRoadTest() {
        folder.publish("169");
        configure(folder.path());
    }
    // Clears the program path that configure set, once the test ends.
    ~RulesRoadTest() override { vesk::setProgramPath({}); }

    // The configuration of this process names the schema folder (made when missing).
    void configure(const QString& schemas) {
        QDir().mkpath(schemas);
        vesk::setProgramPath(dir.filePath("vesk"));
        vesk::setSetting(vesk::Setting::SchemaFolder, schemas);
    }
    void insert(const QString& id, const QByteArray& text, const QStringList& signers = {"DOC1"}) {
        insertDocument(id, signers, "DOC1", "N-" + id);
        // insertDocument stores the row; this update sets kind 169 and the given bytes, so the
        // rules of kind 169 judge exactly these bytes.
        t.exec("update EMD set KIND='169', TEXT=:T where ID=:ID", {{"T", text}, {"ID", id}});
    }
    void sign(const QString& id) {
        login(Who::Doctor);
        list().locate("ID", id);
        loadSigns();
        // loadSigns fills qSigns for the located row before SignCurrentDocument uses both queries.
        SignCurrentDocument(*qEmd, *qSigns);
    }
    bool signedBy(const QString& id) {
        // A document counts as signed when DOC1's row in SIGNS has a TS_SIGN value.
        return t.scalar("select TS_SIGN from SIGNS where EMDID=:ID and SIGNER_ID='DOC1'", {{"ID", id}})
            .isValid();
    }
    QString errorLog() const {
        QFile f(vesk::errorLogPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = f.readAll();
        // The log file is decoded from Windows-1251.
        return fb::fromWin1251(bytes.constData(), int(bytes.size()));
    }

    vesk::test::RulesFolder folder;
};

TEST_F(RulesRoadTest, SignRefusesABrokenRuleStoresNothingAndLogsEveryViolation) {
    insert("OK", publishedDocument("169"));
    insert("BAD", WrongCode);
    // The stored XML before the attempt, kept to show that a refusal leaves it unchanged.
    const QByteArray request = storedXml("BAD");

    const QString refusal = messageOf([&] { sign("BAD"); });
    EXPECT_TRUE(
        refusal.startsWith("Документ не соответствует правилам ФЛК СЭМД: У1-13. Элемент "
                           "ClinicalDocument/code должен иметь значение атрибута @code равное '88' или "
                           "'122'."))
        << refusal.toStdString();
    EXPECT_FALSE(signedBy("BAD"));
    EXPECT_EQ(storedXml("BAD"), request);
    EXPECT_TRUE(isNull("TS_PERS_SIGN", "BAD"));
    // The log names the document by its number with the count of violations, then each violation
    // on an indented line after CRLF.
    const QString log = errorLog();
    EXPECT_TRUE(
        log.contains("Документ № N-BAD не соответствует правилам ФЛК СЭМД (нарушений: 1):\r\n    У1-13. "))
        << log.toStdString();

    // A refusal does not block the next document, and the signature verifies against the unchanged
    // published bytes.
    sign("OK");
    EXPECT_TRUE(signedBy("OK"));
    EXPECT_TRUE(verifies(signatureOf("OK", "DOC1"), publishedDocument("169")));
}

TEST_F(RulesRoadTest, SignAllPassesOverBrokenDocumentsAndNamesThemByTheirRule) {
    insert("A-OK", publishedDocument("169"));
    insert("B-CODE", WrongCode);
    insert("C-TEMPLATE", NoTemplate);
    insert("D-CODE", WrongCode);
    login(Who::Doctor);
    list();
    // list() may leave qSigns unset, and SignAllDocuments takes it by reference.
    if (!qSigns)
        qSigns = std::make_unique<fb::Query>(dm->Database, dm->Transaction);
    SignAllDocuments(*qEmd, *qSigns, [this] { loadSigns(); });

    EXPECT_TRUE(signedBy("A-OK"));
    for (const char* id : {"B-CODE", "C-TEMPLATE", "D-CODE"})
        EXPECT_FALSE(signedBy(id)) << id;
    ASSERT_EQ(dialogs.shown().size(), 1);
    const QStringList lines = dialogs.shown()[0].text.split("\r\n");
    ASSERT_EQ(lines.size(), 3) << dialogs.shown()[0].text.toStdString();
    EXPECT_EQ(lines[0], "Не подписаны документы, не прошедшие проверку по схеме и правилам ФЛК СЭМД (3):");
    // B-CODE and D-CODE share one line, since their refusal text is the same; C-TEMPLATE, with
    // another rule, gets its own line.
    EXPECT_TRUE(
        lines[1].startsWith("№ N-B-CODE, № N-D-CODE: Документ не соответствует правилам ФЛК СЭМД: У1-13. "))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("№ N-C-TEMPLATE: Документ не соответствует правилам ФЛК СЭМД: У1-11. "))
        << lines[2].toStdString();
}

// Three documents are signed while the setting names an empty folder (configure creates it), so
// S-BAD gets signed without a rules check and then meets the rules only when sent.
TEST_F(RulesRoadTest, SendingPassesOverBrokenDocumentsAndAutomaticSendingTriesThemOnce) {
    // Signed while the organisation had no rules yet.
    configure(folder.outside("none"));
    insert("S-OK", publishedDocument("169"));
    insert("S-BAD", WrongCode);
    insert("S-OK2", publishedDocument("169"));
    sign("S-OK");
    sign("S-BAD");
    sign("S-OK2");
    configure(folder.path());

    login(Who::Chief);
    SendAll(list());
    EXPECT_FALSE(isNull("TS_MO_SIGN", "S-OK"));
    EXPECT_FALSE(isNull("TS_MO_SIGN", "S-OK2"));
    // S-BAD was passed over: it has no TS_MO_SIGN.
    EXPECT_TRUE(isNull("TS_MO_SIGN", "S-BAD"));
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(dialogs.shown()[0].text.startsWith(
        "Отправка завершена, отправлено ЭМД: 2.\r\n\r\nНе отправлены документы, не прошедшие проверку по "
        "правилам ФЛК СЭМД (1):\r\n№ N-S-BAD: Документ не "
        "соответствует правилам ФЛК СЭМД: У1-13. "))
        << dialogs.shown()[0].text.toStdString();

    vesk::test::LoggedSendView view;
    vesk::AutoSendRun run(view);
    run.StartSendVESK();
    // The two sent before are signed again, as automatic sending does; the broken one is tried
    // once, since the rules give the same verdict every time.
    EXPECT_EQ(view.tries, 3);
    EXPECT_EQ(view.errors, 1);
    // Exactly one log line names S-BAD with its rule's code.
    EXPECT_TRUE(view.log
                    .filter("Ошибка при отправке (N-S-BAD): Документ не соответствует правилам ФЛК СЭМД: "
                            "У1-13. ")
                    .size() == 1)
        << view.log.join('\n').toStdString();
    EXPECT_TRUE(isNull("TS_MO_SIGN", "S-BAD"));
}

// A document sent before the organisation had the rules reaches the register, whose
// format-logic control refuses it with every rule it breaks.
TEST_F(RulesRoadTest, TheRegistersSimulatorRefusesABrokenDocumentWithTheRulesCode) {
    configure(folder.outside("none"));
    QByteArray twice = NoTemplate;
    // replace changes twice in place, so R-BAD breaks both У1-11 and У1-13.
    insert("R-BAD", twice.replace("<code code=\"88\"", "<code code=\"169\""));
    insert("R-OK", publishedDocument("169"));
    for (const char* id : {"R-BAD", "R-OK"})
        sign(id);
    login(Who::Chief);
    SendAll(list());
    ASSERT_FALSE(isNull("TS_MO_SIGN", "R-BAD"));

    simulator::loadGostEngine();
    simulator::Options options;
    options.schemas = folder.path();
    // The simulator reads the same rules folder. commitRetaining lets the queries below see what
    // it wrote.
    simulator::Simulator(dm->Database, options, [](const QString&) {}).pass();
    dm->Transaction.commitRetaining();

    EXPECT_TRUE(value("select ERROR from EMD where ID=:ID", "R-OK").isNull());
    // R-OK was registered: no error and an EMDRID.
    EXPECT_FALSE(value("select EMDRID from EMD where ID=:ID", "R-OK").isNull());
    const QString error = value("select ERROR from EMD where ID=:ID", "R-BAD").toString();
    // The stored error starts with У1-11, the first rule broken.
    EXPECT_TRUE(error.startsWith("У1-11. Элемент ClinicalDocument должен иметь 1 элемент templateId"))
        << error.toStdString();
    const QString answer =
        LastSendErrorText(value("select SYNC_RESPONSE from EMD where ID=:ID", "R-BAD").toByteArray());
    EXPECT_TRUE(answer.startsWith("Сервис вернул ошибку!\r\nУ1-11. ")) << answer.toStdString();
    const QString ack =
        QString::fromUtf8(value("select SYNC_RESPONSE from EMD where ID=:ID", "R-BAD").toByteArray());
    // The answer carries FLK_VALIDATION_ERROR twice, one per broken rule, and У1-13 is among them.
    EXPECT_EQ(ack.count("FLK_VALIDATION_ERROR"), 2) << ack.toStdString();
    EXPECT_TRUE(ack.contains("У1-13. ")) << ack.toStdString();
}

} // namespace
