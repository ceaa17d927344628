// Rules files and documents written to harm: a rules file that is not XML, one that is enormous,
// one that runs away or fills the memory, one that reads outside its folder (functions, includes,
// links, entities), and documents with a DTD. None is a pass, none reads what it names, and the
// next document of a sound kind is checked as before.

#include "tests/rules/RulesFixture.h"

#include <QElapsedTimer>

using vesk::RulesCatalog;
using vesk::RulesVerdict;
using vesk::test::oneRule;
using vesk::test::RulesFolder;
using vesk::test::schematron;

namespace {

using State = RulesVerdict::State;

// A rules file of one assert that the test Document meets, since it has exactly one id. Each test
// uses it as the control that must still pass after the hostile cases, and the XXE case prepends a
// DOCTYPE to it.
QByteArray sound() {
    return oneRule("ClinicalDocument", "count(id) = 1", "У7-1. Один идентификатор.");
}

// A small CDA document, enough for the rules here.
const QByteArray Document = R"~(<?xml version="1.0" encoding="UTF-8"?>
<ClinicalDocument xmlns="urn:hl7-org:v3"><id root="1.2.3" extension="A"/><title>Т</title></ClinicalDocument>)~";

// Every rule in reads would pass if the secret had been read (DOC compares it to 42), or if a
// refused read were treated as empty (DOCUMENT, COLLECTION, TEXT). Expecting NotChecked for each
// therefore shows that the read neither happened nor was taken as empty.
TEST(HostileRules, RulesThatReadOutsideTheFolderAreNotChecked) {
    RulesFolder folder;
    // The secret lies in the temporary directory's root, beside folder.path(), so any rule
    // reaching it leaves the schema folder.
    const QString secret = folder.outside("secret.xml");
    RulesFolder::write(secret, "<secret>42</secret>");
    // The functions taking a URI (doc, document, the entity in parse-xml) get this file URL.
    // unparsed-text, unparsed-text-lines and json-doc get the plain path.
    const QString url = QStringLiteral("file://") + secret;
    const struct {
        const char* kind;
        QString test;
    } reads[] = {
        {"DOC", "doc('" + url + "')/secret = 42"},
        {"DOCUMENT", "count(document('" + url + "')/*) = 0"},
        {"TEXT", "unparsed-text('" + secret + "') = ''"},
        {"LINES", "count(unparsed-text-lines('" + secret + "')) = 0"},
        {"JSON", "exists(json-doc('" + secret + "'))"},
        {"COLLECTION", "count(collection('" + folder.outside("") + "')) = 0"},
        {"PARSE", "exists(parse-xml('<!DOCTYPE x [<!ENTITY e SYSTEM \"" + url + "\">]><x>&amp;e;</x>'))"},
    };
    // RulesFolder::rules gives each kind its own subfolder with <kind>/<kind>.sch, so each case is
    // loaded and judged on its own.
    for (const auto& r : reads)
        folder.rules(r.kind, oneRule("ClinicalDocument", r.test, QStringLiteral("У7-2. Чтение.")));
    // What may only answer "no" answers "no" without reading.
    folder.rules("AVAILABLE", schematron(R"~(<pattern><rule context="ClinicalDocument">
<assert test="not(doc-available('URL'))">У7-3. doc-available.</assert>
<assert test="not(unparsed-text-available('FILE'))">У7-4. unparsed-text-available.</assert>
<assert test="environment-variable('HOME') = ''">У7-5. environment-variable.</assert>
</rule></pattern>)~")
                                  .replace("URL", url.toUtf8())
                                  .replace("FILE", secret.toUtf8()));
    // The runaway test's reasons show the pair is the time limit in seconds and the memory limit
    // in MB. Here they are wide enough that a limit is not what stops a read.
    RulesCatalog rules(folder.path(), {120, 256});
    for (const auto& r : reads) {
        const RulesVerdict v = rules.check(r.kind, Document);
        EXPECT_EQ(v.state, State::NotChecked) << r.kind << ": " << vesk::RulesRefusal(v).toStdString();
        // All seven rules share the message У7-2, and the reason's prefix takes the rule's code
        // from it. The streamed kind tells which case failed.
        EXPECT_TRUE(v.reason.startsWith("правило У7-2 не вычислено: "))
            << r.kind << ": " << v.reason.toStdString();
    }
    // Passed needs doc-available and unparsed-text-available to answer false and
    // environment-variable to give an empty string.
    EXPECT_EQ(rules.check("AVAILABLE", Document).state, State::Passed);
}

// part.sch asserts false(), so any include that took effect would give Violated with У7-6. Each
// case instead expects NotChecked with a reason naming why the load was refused.
TEST(HostileRules, IncludesLinksAndEntitiesThatLeaveTheFolderAreRefused) {
    RulesFolder folder;
    const QByteArray part =
        R"~(<pattern xmlns="http://purl.oclc.org/dsdl/schematron"><rule context="ClinicalDocument"><assert test="false()">У7-6.</assert></rule></pattern>)~";
    RulesFolder::write(folder.outside("part.sch"), part);
    // Relative to semd/UP/UP.sch, the first ../ reaches semd and the second reaches the temporary
    // root, where part.sch lies.
    folder.rules("UP", schematron(R"~(<include href="../../part.sch"/>)~"));
    folder.rules("ABS", schematron(QStringLiteral("<include href=\"%1\"/>").arg(folder.outside("part.sch"))));
    // The expected reason is that the scheme is not supported, so the refusal does not depend on
    // anything listening on port 1.
    folder.rules("URL", schematron(R"~(<include href="http://127.0.0.1:1/part.sch"/>)~"));
    // SELF.sch includes itself, and the reason names the cycle instead of the load recursing
    // without end.
    folder.rules("SELF", schematron(R"~(<include href="SELF.sch"/>)~"));
    // put creates the LINK folder with an empty file, which is then replaced by a link to the
    // outside part.sch. The href names a file inside the folder, but its target lies outside.
    folder.put("LINK", "part.sch", {});
    QFile::remove(folder.path() + "/LINK/part.sch");
    ASSERT_TRUE(QFile::link(folder.outside("part.sch"), folder.path() + "/LINK/part.sch"));
    folder.rules("LINK", schematron(R"~(<include href="part.sch"/>)~"));
    // AWAY has no file of its own: its main AWAY.sch is itself a link leading outside, so the
    // folder check applies to the kind's own file as well as to includes.
    QDir().mkpath(folder.path() + "/AWAY");
    ASSERT_TRUE(QFile::link(folder.outside("part.sch"), folder.path() + "/AWAY/AWAY.sch"));
    // An external entity naming part.sch. The expected reason is the DOCTYPE itself, so the file
    // is refused before the entity could be resolved.
    folder.rules("ENTITY", "<!DOCTYPE schema [<!ENTITY part SYSTEM \"" + folder.outside("part.sch").toUtf8() +
                               "\">]>" + schematron("&part;"));
    // XXE declares only an internal entity it never uses, yet is refused too: any DOCTYPE in a
    // rules file is enough.
    folder.rules("XXE", "<!DOCTYPE schema [<!ENTITY x \"x\">]>" + sound());
    folder.rules("SOUND", sound());
    RulesCatalog rules(folder.path(), {120, 256});
    const struct {
        const char* kind;
        const char* reason;
    } refused[] = {
        {"UP", "вне папки схем запрещена"},
        {"ABS", "вне папки схем запрещена"},
        {"URL", "не поддерживается"},
        {"SELF", "включает сам себя"},
        {"LINK", "вне папки схем запрещена"},
        {"AWAY", "вне папки схем запрещена"},
        {"ENTITY", "DOCTYPE"},
        {"XXE", "DOCTYPE"},
    };
    for (const auto& r : refused) {
        const RulesVerdict v = rules.check(r.kind, Document);
        EXPECT_EQ(v.state, State::NotChecked) << r.kind;
        EXPECT_TRUE(v.reason.contains(QString::fromUtf8(r.reason)))
            << r.kind << ": " << v.reason.toStdString();
    }
    // The same catalog, after eight refusals, still checks a sound kind as usual.
    EXPECT_EQ(rules.check("SOUND", Document).state, State::Passed);
}

TEST(HostileRules, ARulesFileThatIsNotXmlOrNotSchematronIsNotLoaded) {
    RulesFolder folder;
    folder.rules("TEXT", "У1-1. Это не XML");
    // Only the first half of sound()'s bytes, so the XML stops mid-file and is not well-formed.
    folder.rules("HALF", sound().left(sound().size() / 2));
    folder.rules("XSLT",
                 R"~(<xsl:stylesheet xmlns:xsl="http://www.w3.org/1999/XSL/Transform" version="1.0"/>)~");
    folder.rules("EMPTY", "");
    RulesCatalog rules(folder.path(), {120, 256});
    for (const char* kind : {"TEXT", "HALF", "XSLT", "EMPTY"}) {
        const RulesVerdict v = rules.check(kind, Document);
        EXPECT_EQ(v.state, State::NotChecked) << kind;
        // The reason begins with the file's full path in the <folder>/<kind>/<kind>.sch layout
        // that RulesFolder::rules writes.
        EXPECT_TRUE(v.reason.startsWith("Правила ФЛК СЭМД \"" + folder.path() + "/" + kind + "/" + kind +
                                        ".sch\" не загружены: "))
            << v.reason.toStdString();
    }
}

// A document with a DTD is not read for the check: neither its entities nor what they name.
TEST(HostileRules, ADocumentWithADtdIsNotChecked) {
    RulesFolder folder;
    folder.rules("SOUND", sound());
    RulesCatalog rules(folder.path(), {120, 256});
    // Four entity levels each repeat the one below ten times: a is 10 characters, so b is 100, c
    // 1,000 and d 10,000. Even this modest expansion is refused on its DOCTYPE alone.
    const QByteArray laughs = R"~(<?xml version="1.0"?>
<!DOCTYPE ClinicalDocument [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]>
<ClinicalDocument xmlns="urn:hl7-org:v3"><id root="1.2" extension="&d;"/></ClinicalDocument>)~";
    // A DTD named by SYSTEM. The reason is again the DOCTYPE, so the named file is not fetched.
    const QByteArray external = R"~(<?xml version="1.0"?>
<!DOCTYPE ClinicalDocument SYSTEM "file:///etc/passwd">
<ClinicalDocument xmlns="urn:hl7-org:v3"><id root="1.2"/></ClinicalDocument>)~";
    // Both documents go to SOUND, whose rules they would otherwise meet, so NotChecked comes from
    // the DTD and not from a rule.
    for (const QByteArray& doc : {laughs, external}) {
        const RulesVerdict v = rules.check("SOUND", doc);
        EXPECT_EQ(v.state, State::NotChecked);
        EXPECT_TRUE(v.reason.contains("DOCTYPE")) << v.reason.toStdString();
    }
    EXPECT_EQ(rules.check("SOUND", Document).state, State::Passed);
}

// A rule that never ends is stopped at the time limit, one that fills the memory at the memory
// limit, and an enormous rules file at one of them; the next document is checked by a new helper.
TEST(HostileRules, RunawayRulesStopAtTheLimitsAndTheNextDocumentIsChecked) {
    RulesFolder folder;
    folder.rules("LOOP", oneRule("ClinicalDocument",
                                 "sum(for $i in 1 to 2000000000 return string-length(name(.)) + $i) > 0",
                                 "У7-7. Без конца."));
    folder.rules("MEMORY",
                 oneRule("ClinicalDocument",
                         "string-length(string-join(for $i in 1 to 400000000 return 'абвгдежзик', '')) > 0",
                         "У7-8. Без меры."));
    folder.rules("DEEP",
                 oneRule("ClinicalDocument", QString(200000, '(') + "1" + QString(200000, ')') + " = 1",
                         "У7-9. Вложенность."));
    QByteArray enormous;
    // Each of the 60,000 asserts holds because of "or true()", so a pass would mean all were
    // evaluated. NotChecked shows a limit stopped the file first.
    for (int i = 0; i < 60000; ++i)
        enormous +=
            QStringLiteral("<pattern><rule context=\"ClinicalDocument\"><assert test=\"count(id) = %1 or "
                           "true()\">У7-%1. Правило.</assert></rule></pattern>\n")
                .arg(i)
                .toUtf8();
    folder.rules("ENORMOUS", schematron(QString::fromUtf8(enormous)));
    folder.rules("SOUND", sound());
    // The limits are 20 s and 192 MB, as the reasons asserted below spell them.
    RulesCatalog rules(folder.path(), {20, 192});

    // Loading LOOP first shows the rule itself is valid, so its NotChecked below comes from the
    // time limit and the timed check covers evaluation only.
    ASSERT_EQ(rules.compile("LOOP").state, State::Passed);
    QElapsedTimer clock;
    clock.start();
    const RulesVerdict loop = rules.check("LOOP", Document);
    EXPECT_EQ(loop.state, State::NotChecked);
    EXPECT_TRUE(loop.reason.contains("дольше 20 с (предел задает настройка XsltSeconds)"))
        << loop.reason.toStdString();
    // Sixty seconds is three times the 20 s limit, which leaves room for stopping the run but
    // fails if the evaluation went on unchecked.
    EXPECT_LT(clock.elapsed(), 60000);
    // Right after a stopped run, a sound document is checked and passes.
    EXPECT_EQ(rules.check("SOUND", Document).state, State::Passed);

    const RulesVerdict memory = rules.check("MEMORY", Document);
    EXPECT_EQ(memory.state, State::NotChecked);
    // Building 400,000,000 copies of a ten-letter string grows memory over time, so either limit
    // may be reached first; both reasons are accepted.
    EXPECT_TRUE(memory.reason.contains("больше 192 МБ памяти") || memory.reason.contains("дольше 20 с"))
        << memory.reason.toStdString();
    EXPECT_EQ(rules.check("SOUND", Document).state, State::Passed);

    // 200,000 nested parentheses around a single 1.
    EXPECT_EQ(rules.check("DEEP", Document).state, State::NotChecked);
    const RulesVerdict big = rules.check("ENORMOUS", Document);
    EXPECT_EQ(big.state, State::NotChecked) << "60,000 patterns are more than the limits allow here";
    EXPECT_EQ(rules.check("SOUND", Document).state, State::Passed);
}

} // namespace
