// The format-logic rules of a kind against documents: the published rules of kinds 169 and 110
// over documents that each break one rule, the namespace the rules leave out, documents and rules
// files in other encodings, expressions the engine cannot evaluate, and the parts of ISO
// Schematron beyond what the published files use.

#include "tests/common/SchemaFixtures.h"
#include "tests/rules/RulesFixture.h"

#include <QStringDecoder>
#include <QStringEncoder>

using vesk::RulesCatalog;
using vesk::RulesVerdict;
using vesk::test::oneRule;
using vesk::test::publishedDocumentText;
using vesk::test::RulesFolder;
using vesk::test::schematron;
using vesk::test::violatedCodes;

namespace {

// 120 seconds and 512 MB, in the order of the runaway test's limits.
constexpr vesk::RulesLimits Limits{120, 512};
using State = RulesVerdict::State;

// One change to a kind's demo document, and the codes its verdict must name.
struct Breach {
    const char* name;
    const char* kind;
    QString (*change)(const QString&);
    // Compared with violatedCodes, so the order must be the order of each code's first violation.
    QStringList codes; // every code the register names, each once
};

// Fails when the fragment is missing, so a changed demo document shows up instead of passing
// unbroken.
QString replaced(QString text, const char* what, const char* with) {
    EXPECT_TRUE(text.contains(QString::fromUtf8(what))) << what;
    return text.replace(QString::fromUtf8(what), QString::fromUtf8(with));
}

// Removes every matching element together with the whitespace before it, self-closing or with
// content. InvertedGreediness makes .* stop at the first closing tag, and DotMatchesEverything
// lets it span lines. The name must be followed by whitespace, / or >, so "title" does not match a
// longer name.
QString without(QString text, const char* element) {
    const QRegularExpression re(
        QStringLiteral("\\s*<%1(\\s[^>]*)?(/>|>.*</%1>)").arg(QString::fromUtf8(element)),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::InvertedGreedinessOption);
    EXPECT_TRUE(text.contains(re)) << element;
    return text.remove(re);
}

const Breach Breaches[] = {
    {"the kind's number as the document's code",
     "169",
     [](const QString& t) { return replaced(t, "<code code=\"88\"", "<code code=\"169\""); },
     {"У1-13"}},
    {"no template",
     "169",
     [](const QString& t) { return replaced(t, "<templateId root=\"1.2.643.5.1.13.13.14.88.9.2\"/>", ""); },
     {"У1-11"}},
    {"no legal authenticator",
     "169",
     [](const QString& t) { return without(t, "legalAuthenticator"); },
     {"У1-25"}},
    {"no information recipient",
     "169",
     [](const QString& t) { return without(t, "informationRecipient"); },
     {"У1-23"}},
    {"an identity document without its date",
     "169",
     [](const QString& t) { return without(t, "identity:IssueDate"); },
     {"У1-20"}},
    {"seconds in the document's date",
     "169",
     [](const QString& t) {
         // Fourteen digits with seconds instead of the twelve the rule allows.
         return replaced(t, "<effectiveTime value=\"202601151030+0300\"/>",
                         "<effectiveTime value=\"20260115103000+0300\"/>");
     },
     {"У1-15"}},
    {"a consultation of a kind the dictionary does not have here",
     "169",
     [](const QString& t) {
         // Code 8 changed to 9 in the same code system.
         return replaced(t, "code=\"8\" codeSystem=\"1.2.643.5.1.13.13.99.2.725\"",
                         "code=\"9\" codeSystem=\"1.2.643.5.1.13.13.99.2.725\"");
     },
     {"У3-5"}},
    {"both OGRN and OGRNIP (a report, not an assert)",
     "169",
     [](const QString& t) {
         // Adds an Ogrnip beside the Ogrn. The expected code comes from a report, which fires when
         // its test is true.
         return replaced(t, "<identity:Ogrn xsi:type=\"ST\">1027700000001</identity:Ogrn>",
                         "<identity:Ogrn xsi:type=\"ST\">1027700000001</identity:Ogrn>"
                         "<identity:Ogrnip xsi:type=\"ST\">304770000000012</identity:Ogrnip>");
     },
     {"У1-20"}},
    {"the author's time given",
     "110",
     [](const QString& t) {
         // The fragment includes the newline and tab of the demo file of kind 110.
         return replaced(t, "<author>\n\t\t<time nullFlavor=\"NI\"/>",
                         "<author>\n\t\t<time value=\"20260115\"/>");
     },
     {"У1-21"}},
    {"no examination's results",
     "110",
     [](const QString& t) { return replaced(t, "code=\"RESINFO\"", "code=\"RESINSTR\""); },
     {"У2-4"}},
};

// Both demo documents must pass first, so each breach's violation comes from its own change alone.
TEST(PublishedRules, EachDocumentBreakingOneRuleIsRefusedWithThatRulesCode) {
    RulesFolder folder;
    folder.publish("169");
    folder.publish("110");
    RulesCatalog rules(folder.path(), Limits);
    for (const char* kind : {"169", "110"}) {
        const RulesVerdict v = rules.check(kind, vesk::test::publishedDocument(kind));
        EXPECT_EQ(v.state, State::Passed)
            << kind << ": " << vesk::RulesRefusal(v, 100).toStdString() << v.reason.toStdString();
    }
    for (const Breach& b : Breaches) {
        const RulesVerdict v = rules.check(b.kind, b.change(publishedDocumentText(b.kind)).toUtf8());
        EXPECT_EQ(v.state, State::Violated) << b.name;
        EXPECT_EQ(violatedCodes(v), b.codes) << b.name << ": " << vesk::RulesRefusal(v, 100).toStdString();
        // Every violation's text begins with its code and ". ", the form in which the code is
        // taken from the message.
        for (const vesk::RulesViolation& r : v.violations)
            EXPECT_TRUE(r.text.startsWith(r.code + QStringLiteral(". "))) << r.text.toStdString();
    }
}

TEST(PublishedRules, AVerdictIsKeptUnderTheDocumentsTextAndTheRefusalNamesTheFirstFew) {
    RulesFolder folder;
    folder.publish("169");
    RulesCatalog rules(folder.path(), Limits);
    const QByteArray good = vesk::test::publishedDocument("169");
    QString bad = publishedDocumentText("169");
    // Four elements removed; three of them break У1-25, У1-23 and У1-11 as in Breaches, giving
    // more than three violations.
    bad = without(without(without(without(bad, "legalAuthenticator"), "informationRecipient"), "templateId"),
                  "title");
    // Nothing is known before the first check: verdicts are kept under kind and text.
    EXPECT_FALSE(rules.known("169", good));
    EXPECT_EQ(rules.check("169", good).state, State::Passed);
    const RulesVerdict v = rules.check("169", bad.toUtf8());
    ASSERT_EQ(v.state, State::Violated);
    ASSERT_GT(v.violations.size(), 3);
    // checks() counts evaluations: two so far, one per distinct text.
    EXPECT_EQ(rules.checks(), 2);
    EXPECT_EQ(rules.check("169", good).state, State::Passed);
    // The same bytes return the kept verdict, with the same number of violations, and the count of
    // checks stays at two.
    EXPECT_EQ(rules.check("169", bad.toUtf8()).violations.size(), v.violations.size());
    ASSERT_TRUE(rules.known("169", good));
    EXPECT_EQ(rules.checks(), 2) << "a kept verdict is not checked again";

    // The default refusal names the first three violations in order, separated by spaces, then the
    // count of the rest.
    const QString refusal = vesk::RulesRefusal(v);
    EXPECT_TRUE(refusal.startsWith("Документ не соответствует правилам ФЛК СЭМД: " + v.violations[0].text +
                                   " " + v.violations[1].text + " " + v.violations[2].text +
                                   " (и еще нарушений: "))
        << refusal.toStdString();
    // The rules refusal is told apart from a schema refusal by its text.
    EXPECT_TRUE(vesk::IsRulesRefusal(refusal));
    EXPECT_FALSE(vesk::IsRulesRefusal("Документ не соответствует схеме СЭМД: строка 1"));

    // Only 169 is published here, so 110 has no rules and NoRules leaves the decision to the
    // schema alone.
    EXPECT_FALSE(rules.hasRules("110"));
    EXPECT_EQ(rules.check("110", bad.toUtf8()).state, State::NoRules)
        << "a kind without rules: its schema alone";
    // Kinds that climb out of the folder, or an empty one, give NoRules instead of reading any
    // other file.
    for (const char* kind : {"../169", "169/../169", ""})
        EXPECT_EQ(rules.check(kind, good).state, State::NoRules) << kind;
}

// The rules name CDA elements without a namespace; the document's own is taken away whatever its
// spelling: the default namespace, a prefix, both, or single quotes.
TEST(PublishedRules, TheCdaNamespaceIsTakenAwayWhateverItsSpelling) {
    RulesFolder folder;
    folder.publish("169");
    RulesCatalog rules(folder.path(), Limits);
    const QString good = publishedDocumentText("169");
    const QString bad = replaced(good, "<code code=\"88\"", "<code code=\"169\"");
    auto prefixed = [](QString t) {
        // Adds hl7: to every unprefixed element name in start and end tags. The first letter skips
        // "<?" and "<!", and the lookahead skips names like identity:Ogrn, whose colon follows the
        // name. The default declaration then becomes the hl7 prefix.
        t.replace(QRegularExpression(QStringLiteral("<(/?)([A-Za-z][A-Za-z0-9_.-]*)(?=[\\s/>])")),
                  QStringLiteral("<\\1hl7:\\2"));
        return t.replace(QStringLiteral("xmlns=\"urn:hl7-org:v3\""),
                         QStringLiteral("xmlns:hl7=\"urn:hl7-org:v3\""));
    };
    auto quoted = [](QString t) {
        // Spaces around '=' and single quotes.
        return t.replace(QStringLiteral("xmlns=\"urn:hl7-org:v3\""),
                         QStringLiteral("xmlns = 'urn:hl7-org:v3'"));
    };
    auto twice = [](QString t) {
        // The same namespace bound both as default and to v3.
        return t.replace(QStringLiteral("xmlns=\"urn:hl7-org:v3\""),
                         QStringLiteral("xmlns=\"urn:hl7-org:v3\" xmlns:v3=\"urn:hl7-org:v3\""));
    };
    for (const auto& [name, spell] :
         {std::pair<const char*, QString (*)(QString)>{"default", [](QString t) { return t; }},
          {"prefixed", prefixed},
          {"quoted", quoted},
          {"declared twice", twice}}) {
        ASSERT_TRUE(spell(good).contains("urn:hl7-org:v3")) << name;
        EXPECT_EQ(rules.check("169", spell(good).toUtf8()).state, State::Passed) << name;
        // Whatever the spelling, the broken document gives just У1-13.
        EXPECT_EQ(violatedCodes(rules.check("169", spell(bad).toUtf8())), QStringList{"У1-13"}) << name;
    }
    // Another namespace is not the CDA's: no rule applies to its elements, which is no pass.
    QString other = good;
    // A namespace one letter off.
    other.replace(QStringLiteral("xmlns=\"urn:hl7-org:v3\""), QStringLiteral("xmlns=\"urn:hl7-org:v3x\""));
    const RulesVerdict foreign = rules.check("169", other.toUtf8());
    // No rule applied at all, and that is reported as NotChecked rather than as a pass.
    EXPECT_EQ(foreign.state, State::NotChecked);
    EXPECT_TRUE(foreign.reason.contains("ни одно правило")) << foreign.reason.toStdString();
}

// A document in WINDOWS-1251 that says so, and an older rules file in WINDOWS-1251 without a
// declaration (the published ones are UTF-8 with a byte-order mark): the same verdicts.
TEST(PublishedRules, DocumentsAndRulesFilesInWindows1251GiveTheSameVerdicts) {
    RulesFolder folder;
    folder.publish("169");
    QByteArray sch = vesk::test::readSource("tools/demo/semd/169/169.sch");
    // The published file starts with the UTF-8 byte-order mark.
    ASSERT_TRUE(sch.startsWith("\xEF\xBB\xBF"));
    QStringEncoder cp1251("windows-1251");
    ASSERT_TRUE(cp1251.isValid());
    // Drops the three mark bytes and re-encodes the rest in Windows-1251. The check below shows no
    // declaration names the encoding.
    const QByteArray sch1251 = cp1251(QString::fromUtf8(sch.mid(3)));
    ASSERT_FALSE(sch1251.startsWith("<?xml"));
    folder.rules("OLD", sch1251);
    RulesCatalog rules(folder.path(), Limits);

    const QString good = publishedDocumentText("169");
    const QString bad = replaced(good, "<code code=\"88\"", "<code code=\"169\"");
    auto in1251 = [&](QString t) {
        // The declaration is changed before encoding, so the document says what it is.
        t.replace(QStringLiteral("encoding=\"UTF-8\""), QStringLiteral("encoding=\"windows-1251\""));
        QStringEncoder e("windows-1251");
        return QByteArray(e(t));
    };
    // The Cyrillic text makes the two encodings differ, so the loop really tests Windows-1251.
    ASSERT_NE(in1251(good), good.toUtf8());
    for (const char* kind : {"169", "OLD"}) {
        EXPECT_EQ(rules.check(kind, in1251(good)).state, State::Passed) << kind;
        const RulesVerdict v = rules.check(kind, in1251(bad));
        // The published and re-encoded rules give the same single code.
        ASSERT_EQ(violatedCodes(v), QStringList{"У1-13"})
            << kind << rules.check(kind, in1251(bad)).reason.toStdString();
        EXPECT_TRUE(v.violations[0].text.startsWith("У1-13. Элемент ClinicalDocument/code должен")) << kind;
    }
}

// An expression the engine cannot evaluate is never a pass: the rules are not checked, and the
// verdict names the rule.
TEST(OwnRules, WhatTheEngineCannotEvaluateIsNoPass) {
    RulesFolder folder;
    // FN and SYNTAX cannot be evaluated as written. CAST's exactly-one fails while evaluating this
    // document, so its reason says the rule was not evaluated. A broken context stops the whole
    // file from loading, and xquery9 is refused by name.
    folder.rules("FN", oneRule("ClinicalDocument", "unknown:fn(.)", "У9-1. Функция, которой нет."));
    folder.rules("SYNTAX", oneRule("ClinicalDocument", "count(id) = = 1", "У9-2. Ошибка синтаксиса."));
    folder.rules("CAST", oneRule("ClinicalDocument/recordTarget/patientRole", "exactly-one(id)/@root != ''",
                                 "У9-3. Ровно один."));
    folder.rules("CONTEXT", oneRule("ClinicalDocument[", "true()", "У9-4. Контекст."));
    folder.rules("XPATH9", schematron("<pattern><rule context=\"ClinicalDocument\"><assert "
                                      "test=\"true()\">У9-5.</assert></rule></pattern>",
                                      "xquery9"));
    RulesCatalog rules(folder.path(), Limits);
    const QByteArray doc = vesk::test::publishedDocument("169");
    const struct {
        const char* kind;
        const char* reason;
    } cases[] = {
        {"FN", "правило У9-1: "},
        {"SYNTAX", "правило У9-2: "},
        {"CAST", "правило У9-3 не вычислено: "},
        {"CONTEXT", "не загружены: "},
        {"XPATH9", "язык выражений xquery9 не поддерживается"},
    };
    for (const auto& c : cases) {
        const RulesVerdict v = rules.check(c.kind, doc);
        EXPECT_EQ(v.state, State::NotChecked) << c.kind;
        EXPECT_TRUE(v.reason.contains(QString::fromUtf8(c.reason)))
            << c.kind << ": " << v.reason.toStdString();
        // Every NotChecked verdict gets the "not checked" refusal text, not a violation text.
        EXPECT_TRUE(vesk::RulesRefusal(v).startsWith("Документ не проверен по правилам ФЛК СЭМД: "));
    }
    // A text that is not XML is not checked either.
    const RulesVerdict notXml = rules.check("CAST", "<ClinicalDocument");
    EXPECT_EQ(notXml.state, State::NotChecked);
    EXPECT_TRUE(notXml.reason.startsWith("текст документа не является документом XML"))
        << notXml.reason.toStdString();
}

// ISO Schematron beyond the published files: variables, abstract rules, includes inside the
// folder, phases, messages with values; and what is not supported is refused by name.
TEST(OwnRules, StandardSchematronBeyondThePublishedFiles) {
    RulesFolder folder;
    // A global let holds the OID and a rule-level let holds @code. The message uses value-of and
    // name, shown at the end of the test.
    folder.rules("LET", schematron(R"~(<let name="oid" value="'1.2.643.5.1.13.13.11.1522'"/>
<pattern><rule context="ClinicalDocument/code"><let name="c" value="@code"/>
  <assert test="@codeSystem = $oid and $c = '88'">У8-1. Код <value-of select="$c"/> в <name/>.</assert></rule></pattern>)~"));
    // The first rule is abstract and enters the second through extends. The last rule matches
    // every child of the document element.
    folder.rules("ABSTRACT", schematron(R"~(<pattern>
<rule abstract="true" id="coded"><assert test="@codeSystem != ''">У8-2. Нет системы у <name/>.</assert></rule>
<rule context="ClinicalDocument/code"><extends rule="coded"/><assert test="@code = '1'">У8-3. Код не 1.</assert></rule>
<rule context="ClinicalDocument/*"><assert test="false()">У8-4. Первое правило шаблона берет узел себе.</assert></rule>
</pattern>)~"));
    folder.put(
        "INC", "part.sch",
        R"~(<pattern xmlns="http://purl.oclc.org/dsdl/schematron"><rule context="ClinicalDocument"><assert test="count(title) = 2">У8-5. Один заголовок.</assert></rule></pattern>)~");
    // part.sch lies inside INC's folder and is loaded. Its assert fails on this document, which
    // shows the include took effect.
    folder.rules("INC", schematron(R"~(<include href="part.sch"/>)~"));
    // defaultPhase main activates only pattern a, so b's failing assert is not reported.
    folder.rules("PHASE", schematron(R"~(<phase id="main"><active pattern="a"/></phase>
<pattern id="a"><rule context="ClinicalDocument"><assert test="false()">У8-6. Активен.</assert></rule></pattern>
<pattern id="b"><rule context="ClinicalDocument"><assert test="false()">У8-7. Не активен.</assert></rule></pattern>)~")
                              .replace("queryBinding=", "defaultPhase=\"main\" queryBinding="));
    folder.rules("ISA", schematron(R"~(<pattern id="x" is-a="y"/>)~"));
    folder.rules(
        "XSL",
        schematron(
            R"~(<xsl:key xmlns:xsl="http://www.w3.org/1999/XSL/Transform" name="k" match="id" use="@root"/>)~"));
    // The xslt binding (XPath 1.0) is accepted and evaluated.
    folder.rules("XPATH1", schematron("<pattern><rule context=\"ClinicalDocument\"><assert test=\"count(id) "
                                      "= 2\">У8-8. XPath 1.</assert></rule></pattern>",
                                      "xslt"));
    RulesCatalog rules(folder.path(), Limits);
    const QByteArray doc = vesk::test::publishedDocument("169");

    EXPECT_EQ(rules.check("LET", doc).state, State::Passed);
    const RulesVerdict abstract = rules.check("ABSTRACT", doc);
    // У8-2 is absent because code has a code system, which LET's passing shows. У8-4 leads because
    // one of its violations is reported before code's.
    ASSERT_EQ(violatedCodes(abstract), (QStringList{"У8-4", "У8-3"}));
    // Within a pattern a node is the first matching rule's: the code is not checked by the second.
    const auto byOthers = std::count_if(abstract.violations.begin(), abstract.violations.end(),
                                        [](const vesk::RulesViolation& v) { return v.code == "У8-4"; });
    // 18 is the count of the document element's children other than code, which the second rule
    // takes first.
    EXPECT_EQ(byOthers, 18) << "the document element's children but its code";
    EXPECT_EQ(violatedCodes(rules.check("INC", doc)), QStringList{"У8-5"});
    EXPECT_EQ(violatedCodes(rules.check("PHASE", doc)), QStringList{"У8-6"});
    EXPECT_EQ(violatedCodes(rules.check("XPATH1", doc)), QStringList{"У8-8"});
    EXPECT_TRUE(rules.check("ISA", doc).reason.contains("абстрактные шаблоны"))
        << rules.check("ISA", doc).reason.toStdString();
    EXPECT_TRUE(rules.check("XSL", doc).reason.contains("xsl:key"))
        << rules.check("XSL", doc).reason.toStdString();

    // A message with values says them.
    QString other = publishedDocumentText("169");
    // 122 fails LET's "$c = '88'". The message expands value-of to 122 and <name/> to the
    // element's name, code.
    other.replace("<code code=\"88\"", "<code code=\"122\"");
    const RulesVerdict let = rules.check("LET", other.toUtf8());
    ASSERT_EQ(let.violations.size(), 1);
    EXPECT_EQ(let.violations[0].text, "У8-1. Код 122 в code.");
    EXPECT_EQ(let.violations[0].code, "У8-1");
}

// A command over many documents finds the catalog once: the settings are not read again for
// every document, and the next command sees a changed SchemaFolder.
TEST(RulesCatalogOfTheConfiguration, ACommandFindsItOnce) {
    // configure() sets SchemaFolder to the fixture's own path; first.configure(second.path()) sets
    // it to second's.
    vesk::test::SchemaFolder first, second;
    first.configure();
    const QString before = vesk::Rules().folder();
    EXPECT_EQ(before, first.path());
    {
        // While a KeepRules lives, Rules() returns the same catalog even after the setting
        // changes. Once it is gone, the next call reads the new setting.
        vesk::KeepRules command;
        EXPECT_EQ(vesk::Rules().folder(), before);
        first.configure(second.path());
        EXPECT_EQ(vesk::Rules().folder(), before) << "changed in the middle of a command";
    }
    EXPECT_EQ(vesk::Rules().folder(), second.path());
}

} // namespace
