// The schema check of documents: each kind's schema compiled once from the organisation's folder,
// the verdicts on documents, every kind of bad input, and the status line's text.

#include "workspace/SchemaCheck.h"
#include "core/Config.h"
#include "core/fb/Win1251.h"
#include "tests/common/SchemaFixtures.h"
#include "tests/workspace/WsFixture.h"
#include "workspace/SchemaMessages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <unistd.h>

using namespace vesk::test;
using vesk::ws::SchemaCatalog;
using vesk::ws::SchemaVerdict;
using State = vesk::ws::SchemaVerdict::State;

namespace {

// Tests a catalog that compiles each document kind's CDA.xsd from a schema folder on first use and
// keeps that result, usable or not, for the catalog's lifetime. check(kind, text) gives a verdict
// of Matches, Mismatch, NoSchema or SchemaUnusable with a Russian message. In the cases here,
// refused() is true for Mismatch and SchemaUnusable, and SchemaRefusal turns a verdict into the
// text the user sees. RussianSchemaMessage translates libxml2's English, and the English goes to
// ErrorLog.txt beside the program path. The fixture test at the end reads documents from the EMD
// table through the global Schemas() and checks the status line and a folder dialog that is shown
// only once.
std::string text(const QString& s) {
    return s.toStdString();
}

// The folder holds only the fixture schema of kind 169. The second argument true marks the folder
// as configured, which FolderProblems sets against false.
TEST(SchemaCheck, DocumentsOfAKindWithASchema) {
    SchemaFolder folder;
    folder.put("169");
    SchemaCatalog schemas(folder.path(), true);
    QByteArray wrongDate = matchingDocument();
    wrongDate.replace("20240301120000+0300", "2024-03-01");
    QByteArray otherRoot = matchingDocument();
    // Both tags are renamed so the text stays well-formed XML and only the root declaration fails.
    otherRoot.replace("<ClinicalDocument", "<Document").replace("</ClinicalDocument>", "</Document>");
    struct Case {
        const char* name;
        QByteArray text;
        State state;
        // Each piece must appear in the message, and in this order.
        QStringList pieces; // of the message, in order
    } cases[] = {
        {"as the schema wants it", matchingDocument(), State::Matches, {}},
        {"date before title",
         mismatchingDocument(),
         State::Mismatch,
         {"строка 4, элемент <effectiveTime>: ", "этот элемент здесь не ожидается", "<title>"}},
        {"date not in its form",
         wrongDate,
         State::Mismatch,
         {"строка 5, элемент <effectiveTime>: ",
          "атрибут value: значение \"2024-03-01\" не подходит: дата записывается цифрами без разделителей, "
          "например 20240301 (образец "}},
        {"another document element", otherRoot, State::Mismatch, {"строка 2, элемент <Document>: "}},
        {"not XML",
         "<ClinicalDocument xmlns=\"urn:hl7-org:v3\"><title>",
         State::Mismatch,
         {"текст документа не является документом XML (строка 1)"}},
        {"empty", "", State::Mismatch, {"текст документа не является документом XML"}},
    };
    for (const Case& c : cases) {
        const SchemaVerdict v = schemas.check("169", c.text);
        EXPECT_EQ(v.state, c.state) << c.name << ": " << text(v.message);
        qsizetype at = 0;
        for (const QString& piece : c.pieces) {
            // Each search starts where the previous piece was found, so the pieces must come in
            // order; for example "<title>" counts only if it comes after "этот элемент здесь не
            // ожидается".
            at = v.message.indexOf(piece, at);
            EXPECT_GE(at, 0) << c.name << ": no \"" << text(piece) << "\" in " << text(v.message);
        }
        // Of these cases, only a Matches verdict is not refused.
        EXPECT_EQ(v.refused(), c.state == State::Mismatch) << c.name;
    }
    // For a mismatch, SchemaRefusal puts the refusal sentence in front, and the expected element
    // follows the reason after "; ".
    EXPECT_EQ(
        vesk::ws::SchemaRefusal(schemas.check("169", mismatchingDocument())),
        "Документ не соответствует схеме СЭМД: строка 4, элемент <effectiveTime>: этот элемент здесь не "
        "ожидается; ожидается <title>");
}

// libxml2's messages said in Russian: the attribute, the value and what the schema expects; a
// form not known here is not shown in English.
TEST(SchemaCheck, MessagesAreSaidInRussian) {
    // Each pair is a libxml2 message and its expected Russian form. The "Element '...'" lead is
    // dropped, because check adds the line and element itself. A date that fails the pattern gets
    // an example made from its own digits: "2026-12-12" gives 20261212. A form not known here
    // falls back to a general sentence that points to ErrorLog.txt.
    const std::pair<const char*, const char*> cases[] = {
        {"Element '{urn:hl7-org:v3}effectiveTime', attribute 'value': [facet 'pattern'] The value "
         "'2026-12-12' "
         "is not accepted by the pattern "
         "'[0-9]{1,8}|([0-9]{9,14}|[0-9]{14,14}\\.[0-9]+)([+\\-][0-9]{1,4})?'.",
         "атрибут value: значение \"2026-12-12\" не подходит: дата записывается цифрами без разделителей, "
         "например 20261212 (образец [0-9]{1,8}|([0-9]{9,14}|[0-9]{14,14}\\.[0-9]+)([+\\-][0-9]{1,4})?)"},
        {"Element '{urn:hl7-org:v3}id', attribute 'extension': [facet 'pattern'] The value 'x-1' is not "
         "accepted by the pattern '[0-9]+'.",
         "атрибут extension: значение \"x-1\" не подходит под образец [0-9]+"},
        {"Element '{urn:hl7-org:v3}code', attribute 'codeSystem': [facet 'enumeration'] The value '1.2' is "
         "not an element of the set {'1.2.643', '1.2.644'}.",
         "атрибут codeSystem: значение \"1.2\" не из числа допустимых: '1.2.643', '1.2.644'"},
        {"Element '{urn:hl7-org:v3}component': Missing child element(s). Expected is one of ( "
         "{urn:hl7-org:v3}section, {urn:hl7-org:v3}structuredBody ).",
         "не хватает вложенного элемента; ожидается <section>, <structuredBody>"},
        {"Element '{urn:hl7-org:v3}id': The attribute 'root' is required but missing.",
         "нет обязательного атрибута root"},
        {"Element '{urn:hl7-org:v3}id', attribute 'bad': The attribute 'bad' is not allowed.",
         "атрибут bad: атрибут bad здесь не допускается"},
        {"Element '{urn:hl7-org:v3}value', attribute 'value': 'abc' is not a valid value of the atomic type "
         "'xs:int'.",
         "атрибут value: значение \"abc\" недопустимо для типа xs:int"},
        {"Element '{urn:hl7-org:v3}name': [facet 'maxLength'] The value has a length of '300'; this exceeds "
         "the "
         "allowed maximum length of '255'.",
         "значение длиннее допустимого: длина 300, а можно не более 255"},
        {"Element '{urn:hl7-org:v3}title': Character content other than whitespace is not allowed because "
         "the "
         "content type is 'element-only'.",
         "текст здесь не допускается: в элементе могут быть только вложенные элементы"},
        {"Element 'Document': No matching global declaration available for the validation root.",
         "такой корневой элемент документа схемой не предусмотрен"},
        {"Element '{urn:hl7-org:v3}x': Some message libxml2 may add one day.",
         "документ не соответствует схеме (подробности в журнале ошибок ErrorLog.txt)"},
    };
    for (const auto& [english, russian] : cases)
        EXPECT_EQ(text(vesk::ws::RussianSchemaMessage(english)), russian) << english;
}

// What the user reads in Russian is in the error log in libxml2's words.
TEST(SchemaCheck, TheOriginalMessageGoesToTheErrorLog) {
    // The temporary folder stands as the program's location, so ErrorLog.txt is written inside it
    // and removed with it.
    QTemporaryDir program;
    vesk::setProgramPath(program.filePath("vesk"));
    SchemaFolder folder;
    folder.put("169");
    SchemaCatalog schemas(folder.path(), true);
    QByteArray wrongDate = matchingDocument();
    wrongDate.replace("20240301120000+0300", "2024-03-01");
    EXPECT_EQ(schemas.check("169", wrongDate).state, State::Mismatch);
    QFile log(program.filePath("ErrorLog.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray bytes = log.readAll();
    // The log is written in Windows-1251, so it is decoded before the Russian text is searched.
    const QString logged = fb::fromWin1251(bytes.constData(), int(bytes.size()));
    EXPECT_TRUE(logged.contains("[facet 'pattern'] The value '2024-03-01' is not accepted by the pattern"))
        << text(logged);
    // The log entry names the kind and the line, so the English text can be traced to the
    // document.
    EXPECT_TRUE(logged.contains("вида 169, строка 5")) << text(logged);
    // Clears the program path, so later tests do not point into the deleted temporary folder.
    vesk::setProgramPath({});
}

TEST(SchemaCheck, AKindWithoutASchemaIsNotChecked) {
    SchemaFolder folder;
    folder.put("169");
    // A kind folder without CDA.xsd counts as having no schema, not as an unusable one.
    QDir().mkpath(folder.path() + "/24"); // a folder without CDA.xsd
    SchemaCatalog schemas(folder.path(), true);
    // The empty kind and a kind with no folder also have no schema. The text is never parsed, so
    // "not XML at all" does not become a Mismatch.
    for (const char* kind : {"24", "55", ""}) {
        EXPECT_FALSE(schemas.hasSchema(kind)) << kind;
        EXPECT_EQ(schemas.check(kind, "not XML at all").state, State::NoSchema) << kind;
    }
    // Missing kinds are not a problem of the folder itself.
    EXPECT_TRUE(schemas.problem().isEmpty());
}

TEST(SchemaCheck, KindNamesThatWouldLeaveTheFolderHaveNoSchema) {
    SchemaFolder folder;
    folder.put("169");
    // A schema folder inside the folder of the kind 169, so that "../" from it finds a schema.
    const QString inner = folder.path() + "/169/inner";
    QDir().mkpath(inner);
    // Here "../169" resolved from inner would reach a real schema, and the mismatching document
    // would then give Mismatch instead of NoSchema.
    SchemaCatalog schemas(inner, true);
    // Every name here either climbs out of the folder, uses an encoded slash or a leading slash,
    // names a folder itself, or holds a space, and none of them may reach a schema.
    for (const char* kind : {"..", "../169", "..%2F169", "/169", ".", "169/..", "a b"})
        EXPECT_EQ(schemas.check(kind, mismatchingDocument()).state, State::NoSchema) << kind;
}

TEST(SchemaCheck, EachSchemaIsCompiledOnceForTheRun) {
    SchemaFolder folder;
    folder.put("169");
    SchemaCatalog schemas(folder.path(), true);
    EXPECT_EQ(schemas.check("169", matchingDocument()).state, State::Matches);
    // Changed on disk: the catalog keeps what it compiled.
    SchemaFolder::write(folder.path() + "/169/CDA.xsd", "not a schema");
    // The overwritten file on disk is not read again: the compiled schema still gives both
    // verdicts.
    EXPECT_EQ(schemas.check("169", matchingDocument()).state, State::Matches);
    EXPECT_EQ(schemas.check("169", mismatchingDocument()).state, State::Mismatch);
    // A failure is kept too.
    SchemaCatalog next(folder.path(), true);
    // A fresh catalog compiles "not a schema" and fails.
    EXPECT_EQ(next.check("169", matchingDocument()).state, State::SchemaUnusable);
    folder.put("169");
    // The valid schema is back on disk, but the catalog keeps its earlier failure.
    EXPECT_EQ(next.check("169", matchingDocument()).state, State::SchemaUnusable);
}

TEST(SchemaCheck, ASchemaThatCannotBeUsedNamesItsFileAndLeavesTheOtherKinds) {
    SchemaFolder folder;
    folder.put("169");
    // What the outside include would find: the refusal is for where it is, not that it is missing.
    SchemaFolder::write(folder.outside("outside-types.xsd"), SchemaFolder::fixtureText("types.xsd"));
    const QString elsewhere = folder.outside("elsewhere");
    QDir().mkpath(elsewhere);
    SchemaFolder::write(elsewhere + "/CDA.xsd", SchemaFolder::fixtureText("cda.xsd"));
    SchemaFolder::write(elsewhere + "/types.xsd", SchemaFolder::fixtureText("types.xsd"));
    // LNK is a symbolic link to an outside folder holding a complete, valid schema pair. Loading
    // must still be refused, and the refusal names the link's target.
    ASSERT_TRUE(QFile::link(elsewhere, folder.path() + "/LNK"));
    const QString unreadable = folder.path() + "/UNR/CDA.xsd";
    folder.put("UNR");
    // Clearing every permission bit makes UNR's CDA.xsd unreadable, for any user other than root.
    QFile::setPermissions(unreadable, QFileDevice::Permissions());

    struct Case {
        const char* kind;
        const char* fixture; // nothing: prepared above
        QStringList pieces;
        // Marks a case that relies on permission bits.
        bool needsNonRoot = false;
    } cases[] = {
        {"UND", "broken-undefined-type.xsd", {"UndeclaredDocumentType"}},
        {"NXM", "broken-not-xml.xsd", {"строка "}},
        {"OUT",
         "broken-include-outside.xsd",
         {"загрузка файла \"" + folder.outside("outside-types.xsd") + "\" вне папки схем запрещена"}},
        {"NET",
         "broken-import-network.xsd",
         {"загрузка по сетевому адресу \"http://127.0.0.1:9/identity.xsd\" запрещена"}},
        {"ENT", "broken-entity-outside.xsd", {"загрузка файла \"/etc/passwd\" вне папки схем запрещена"}},
        {"LNK", nullptr, {"(ссылка на \"" + elsewhere + "/CDA.xsd\") вне папки схем запрещена"}},
        {"UNR", nullptr, {"файл недоступен для чтения"}, true},
    };
    // All broken fixtures are in place before the catalog is built.
    for (const Case& c : cases)
        if (c.fixture)
            folder.put(c.kind, c.fixture);
    SchemaCatalog schemas(folder.path(), true);
    for (const Case& c : cases) {
        // Root is not bound by permission bits, so the unreadable case cannot fail for it.
        if (c.needsNonRoot && ::geteuid() == 0)
            continue; // permissions do not bind root
        const SchemaVerdict v = schemas.check(c.kind, matchingDocument());
        EXPECT_EQ(v.state, State::SchemaUnusable) << c.kind << ": " << text(v.message);
        // The message names the kind's own CDA.xsd path, even for LNK, where the real file lies
        // elsewhere.
        const QString file = folder.path() + "/" + c.kind + "/CDA.xsd";
        EXPECT_TRUE(v.message.startsWith("Схема СЭМД \"" + file + "\" не загружена: "))
            << c.kind << ": " << text(v.message);
        for (const QString& piece : c.pieces)
            EXPECT_TRUE(v.message.contains(piece)) << c.kind << ": " << text(v.message);
        // The message must not contain a line break.
        EXPECT_EQ(v.message.count('\n'), 0) << "one line: " << text(v.message);
        EXPECT_TRUE(v.refused());
        // For an unusable schema, SchemaRefusal returns the message unchanged; a mismatch instead
        // gets a sentence in front.
        EXPECT_EQ(vesk::ws::SchemaRefusal(v), v.message);
    }
    // The other kinds of the folder go on being checked.
    EXPECT_EQ(schemas.check("169", matchingDocument()).state, State::Matches);
    EXPECT_EQ(schemas.check("169", mismatchingDocument()).state, State::Mismatch);
    // Gives the owner back read and write on the file that was locked above.
    QFile::setPermissions(unreadable, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST(SchemaCheck, FolderProblems) {
    SchemaFolder folder;
    folder.put("169");
    const QString file = folder.outside("a-file");
    SchemaFolder::write(file, "x");
    const QString locked = folder.outside("locked");
    QDir().mkpath(locked);
    // With no permission bits, the folder cannot be listed by a user other than root.
    QFile::setPermissions(locked, QFileDevice::Permissions());
    // Every problem reported for a configured folder ends with this sentence.
    const QString after = ". Документы подписываются без проверки по схемам.";
    struct Case {
        const char* name;
        QString path;
        bool configured;
        QString problem;
        bool needsNonRoot = false;
    } cases[] = {
        {"configured, missing", folder.outside("none"), true,
         "Папка схем СЭМД \"" + folder.outside("none") +
             "\", указанная в настройке SchemaFolder, не найдена" + after},
        {"default, missing", folder.outside("none"), false, ""},
        {"a file", file, true, "Папка схем СЭМД \"" + file + "\" не является папкой" + after},
        {"unreadable", locked, true, "Папка схем СЭМД \"" + locked + "\" недоступна для чтения" + after,
         true},
        {"fine", folder.path(), true, ""},
    };
    for (const Case& c : cases) {
        if (c.needsNonRoot && ::geteuid() == 0)
            continue;
        // The second argument says whether the path came from the SchemaFolder setting.
        SchemaCatalog schemas(c.path, c.configured);
        EXPECT_EQ(schemas.problem(), c.problem) << c.name;
        // When the folder has a problem, or the default folder is missing, every kind reports
        // NoSchema. The "fine" case is not checked here.
        if (!c.problem.isEmpty() || !c.configured) {
            EXPECT_EQ(schemas.check("169", mismatchingDocument()).state, State::NoSchema) << c.name;
        }
    }
    // Gives the folder back its owner bits, including execute, which a folder needs to be entered.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

class SchemaStatus : public WsFixture {
protected:
    // Reads one EMD row's KIND and TEXT and passes the open query to DocumentSchemaStatus, which
    // returns the status text.
    QString status(const QString& id) {
        fb::Query q(DM->Database, DM->Transaction);
        q.setSql("select KIND, TEXT from EMD where ID=:ID");
        q.setParam("ID", id);
        q.open();
        return vesk::ws::DocumentSchemaStatus(q);
    }
};

TEST_F(SchemaStatus, TheConfigurationNamesTheFolderAndTheStatusLineTellsTheRefusal) {
    SchemaFolder folder;
    folder.put("169");
    // Sets the SchemaFolder configuration value; the global Schemas() then reports this folder as
    // configured.
    folder.configure();
    EXPECT_EQ(vesk::ws::Schemas().folder(), folder.path());
    EXPECT_TRUE(vesk::ws::Schemas().configured());
    addDoc(Doc{.id = "OK", .text = matchingDocument()});
    addDoc(Doc{.id = "BAD", .text = mismatchingDocument()});
    // Kind NOX has no schema, so even text that is not XML gives an empty status.
    addDoc(Doc{.id = "NOX", .kind = "NOX", .text = "not XML"});
    // A matching document gives an empty status line.
    EXPECT_EQ(status("OK"), "");
    EXPECT_TRUE(
        status("BAD").startsWith("Документ не соответствует схеме СЭМД: строка 4, элемент <effectiveTime>"))
        << text(status("BAD"));
    EXPECT_EQ(status("NOX"), "");

    // A configured folder that is not there: the status line says so, and the signing commands
    // show it once for the run.
    folder.configure(folder.outside("gone"));
    EXPECT_TRUE(status("OK").contains("указанная в настройке SchemaFolder, не найдена"))
        << text(status("OK"));
    // The second call shows nothing, because the report is shown only once.
    vesk::ws::ReportSchemaFolderProblem();
    vesk::ws::ReportSchemaFolderProblem();
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].text, vesk::ws::Schemas().problem());
    EXPECT_EQ(dialogs.shown()[0].caption, "Ошибка");

    // Without the setting, the default folder, which need not exist.
    vesk::setProgramPath(folder.outside("other"));
    EXPECT_EQ(vesk::ws::Schemas().folder(), vesk::ws::DefaultSchemaFolder());
    EXPECT_FALSE(vesk::ws::Schemas().configured());
    EXPECT_TRUE(vesk::ws::Schemas().problem().isEmpty());
    // With no schema loaded, even the mismatching document gives an empty status.
    EXPECT_EQ(status("BAD"), "");
    vesk::ws::ReportSchemaFolderProblem();
    // With no problem to report, no further dialog appears.
    EXPECT_EQ(dialogs.shown().size(), 1);
}

} // namespace
