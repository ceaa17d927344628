/*
 * Tests the SOAP and XML helpers under the request preparation: how SelectNode matches names,
 * CheckFaultAndGetBody's envelope and fault checks, the base64 helpers, XmlDocument parsing and
 * byte-faithful writing, the ser: element creators, and the clear-errors request text. raisedBy
 * turns CheckFaultAndGetBody's MessageError into its message, and returns a marker when nothing is
 * raised. nameOf renders a found node as qualified name, "=" and text, and gives an empty string
 * for null, so each table row compares a single string.
 */
#include "exchange/Soap.h"
#include "core/Errors.h"
#include "exchange/Register.h"
#include "tests/exchange/ExchangeFixture.h"

#include <QBuffer>
#include <gtest/gtest.h>

using namespace vesk;
using vesk::test::fixture;

namespace {

QString raisedBy(const QByteArray& xml) {
    const XmlDocument doc = XmlDocument::parse(xml);
    try {
        CheckFaultAndGetBody(doc.documentElement());
    } catch (const MessageError& e) {
        return e.message();
    }
    // The marker cannot match any expected error message, so a missing error fails the comparison.
    return QStringLiteral("<no error>");
}

QString nameOf(xmlNodePtr node) {
    return node ? qualifiedName(node) + QLatin1Char('=') + nodeText(node) : QString();
}

} // namespace

// Shows that plain names match local names with case ignored, that the first match wins, and that
// names with a colon compare whole qualified names.
TEST(SelectNode, MatchesLocalNamesInAnyCaseAndFullNamesWhenAsked) {
    const XmlDocument doc =
        XmlDocument::parse("<e:Envelope xmlns:e='urn:e' xmlns:ser='urn:s' xmlns:x='urn:x'>"
                           "<x:header>h</x:header>"
                           "<e:wrapper><SER:DATA xmlns:SER='urn:s'>deep</SER:DATA></e:wrapper>"
                           "<soapenv:Body xmlns:soapenv='urn:b'>b1</soapenv:Body>"
                           "<Body>b2</Body>"
                           "<x:data>x</x:data><ser:Data>s</ser:Data>"
                           "</e:Envelope>");
    // An empty found string means SelectNode returned null.
    const struct {
        const char* name;
        const char* found;
    } cases[] = {
        {"body", "soapenv:Body=b1"}, // any prefix, any case, first match
        {"BODY", "soapenv:Body=b1"},
        {"Header", "x:header=h"},
        {"data", "x:data=x"},       // the first local-name match, whatever its namespace
        {"ser:data", "ser:Data=s"}, // a name with a colon compares full names, case ignored
        {"SER:DATA", "ser:Data=s"},
        {"soapenv:body", "soapenv:Body=b1"},
        {"e:Body", ""},       // full names must match
        {"wrapper:DATA", ""}, // only direct children are searched
        {"Envelope", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nameOf(SelectNode(doc.documentElement(), QString::fromLatin1(c.name))),
                  QString::fromUtf8(c.found))
            << c.name;
    // A null parent gives null instead of failing.
    EXPECT_EQ(SelectNode(nullptr, QStringLiteral("Body")), nullptr);

    // An undeclared prefix stays inside the element's own name; names outside ASCII compare
    // upper-cased as well.
    const XmlDocument odd = XmlDocument::parse("<root><u:Item>u</u:Item><Пункт>п</Пункт><Ä>a</Ä></root>");
    // Cyrillic and other non-ASCII names match in either case, and only the whole name matches, so
    // a shortened name finds nothing.
    const struct {
        const char* name;
        const char* found;
    } oddCases[] = {
        {"item", "u:Item=u"}, {"U:ITEM", "u:Item=u"}, {"v:item", ""}, {"ПУНКТ", "Пункт=п"},
        {"пункт", "Пункт=п"}, {"ä", "Ä=a"},           {"Пунк", ""},   {"x:Пункт", ""},
    };
    for (const auto& c : oddCases)
        EXPECT_EQ(nameOf(SelectNode(odd.documentElement(), QString::fromUtf8(c.name))),
                  QString::fromUtf8(c.found))
            << c.name;
}

// Covers non-XML input, a missing Body, faultstring taking precedence over Reason/Text, a Fault
// without any text, and a Fault that is not Body's first child.
TEST(CheckFaultAndGetBody, ReportsFaultsAndBrokenEnvelopes) {
    const struct {
        QByteArray xml;
        QString error;
    } cases[] = {
        {"", "Неправильная структура ответа от сервиса!\rОтвет не является XML."},
        {"<html><body>502 Bad Gateway", "Неправильная структура ответа от сервиса!\rОтвет не является XML."},
        {"<Envelope><Header/></Envelope>",
         "Неправильная структура ответа от сервиса!\rНе найдена секция \"Body\""},
        {"<s:Envelope xmlns:s='urn:s'><s:Body><s:Fault><faultstring>Плохо</faultstring>"
         "<s:Reason><s:Text>Reason</s:Text></s:Reason></s:Fault></s:Body></s:Envelope>",
         "Сервис вернул ошибку!\r\nПлохо"},
        {"<Envelope><Body><Fault><Reason><Text>Причина</Text></Reason></Fault></Body></Envelope>",
         "Сервис вернул ошибку!\r\nПричина"},
        {"<Envelope><Body><Fault><Reason/></Fault></Body></Envelope>", "Веб-сервис вернул ошибку!"},
        {"<Envelope><Body><answer/><Fault/></Body></Envelope>", "Веб-сервис вернул ошибку!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(raisedBy(c.xml), c.error) << c.xml.constData();
    EXPECT_EQ(raisedBy(fixture("broken-fault-and-request.xml")),
              QString("Сервис вернул ошибку!\r\nОшибка МИС"));
    EXPECT_EQ(raisedBy(fixture("broken-fault.xml")), QString("Сервис вернул ошибку!\r\nДокумент отклонён"));

    const XmlDocument ok = XmlDocument::parse(fixture("request.xml"));
    // On a valid envelope the Body element itself is returned.
    EXPECT_EQ(qualifiedName(CheckFaultAndGetBody(ok.documentElement())), QString("soapenv:Body"));
}

TEST(Base64, EncodesFromTheStreamPositionAndDecodesToTheBytes) {
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    // An empty stream encodes to an empty string.
    EXPECT_EQ(EncodeBase64_Stream(empty), QString());

    QByteArray bytes;
    for (int i = 0; i < 300; ++i)
        bytes.append(char(i));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Encoding starts at the current position, so after seek(1) the result decodes to the
    // remaining 299 bytes.
    buffer.seek(1);
    const QString text = EncodeBase64_Stream(buffer);
    // The output is a single line with no line breaks.
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    EXPECT_EQ(DecodeBase64_UTF8(text), bytes.mid(1));

    const QByteArray utf8 = QStringLiteral("<файл>ответ</файл>").toUtf8();
    EXPECT_EQ(DecodeBase64_UTF8(QString::fromLatin1(utf8.toBase64())), utf8);
    EXPECT_EQ(DecodeBase64_UTF8(QStringLiteral("YWJj")), QByteArray("abc"));
}

TEST(Base64, DecodingSkipsLineBreaksAndRefusesOtherCharacters) {
    // Blanks, tabs and line breaks anywhere in the input are ignored.
    EXPECT_EQ(DecodeBase64_UTF8(QStringLiteral(" YWJj\r\nZGVm\n\tZ2g=\n")), QByteArray("abcdefgh"));
    // Each of these inputs is refused by throwing MessageError.
    for (const char* broken : {"@@@", "YWJj*ZGVm", "0L/RgNC40LLQtdGC0Ls=="})
        EXPECT_THROW(DecodeBase64_UTF8(QString::fromLatin1(broken)), MessageError) << broken;
    // A non-ASCII letter in the input is refused as well.
    EXPECT_THROW(DecodeBase64_UTF8(QStringLiteral("YWJjЖ")), MessageError);
}

TEST(XmlDocument, WritesBackWhatTheProducingSystemWrote) {
    // Comments, CDATA, entities, unused namespace declarations, attribute order and blanks survive.
    const QByteArray request = fixture("request.xml");
    // The request fixture must come back byte for byte.
    EXPECT_EQ(XmlDocument::parse(request).toUtf8(), request);

    const QByteArray noDeclaration =
        "<a:x xmlns:a=\"urn:a\" xmlns:b=\"urn:b\">\n\t<a:y k=\"1\"  z='2'>т&amp;&lt;</a:y>\n</a:x>";
    // With no declaration none is added; single-quoted attributes get double quotes, a double
    // blank between attributes shrinks to one, and a final newline is appended.
    EXPECT_EQ(
        XmlDocument::parse(noDeclaration).toUtf8(),
        QByteArray(
            "<a:x xmlns:a=\"urn:a\" xmlns:b=\"urn:b\">\n\t<a:y k=\"1\" z=\"2\">т&amp;&lt;</a:y>\n</a:x>\n"));
}

TEST(XmlDocument, ReadsTheStoredBytesAsUtf8WhateverTheDeclarationSays) {
    const QByteArray declared1251 = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<a>Привет</a>\n";
    const XmlDocument doc = XmlDocument::parse(declared1251);
    ASSERT_NE(doc.documentElement(), nullptr);
    EXPECT_EQ(nodeText(doc.documentElement()), QString("Привет"));
    // The output declaration names UTF-8 in place of the declared encoding.
    EXPECT_EQ(doc.toUtf8(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>Привет</a>\n"));

    EXPECT_EQ(XmlDocument::parse(fixture("broken-not-utf8.xml")).documentElement(), nullptr);
    EXPECT_EQ(XmlDocument::parse(fixture("broken-not-xml.xml")).documentElement(), nullptr);
    // Entities multiplying a few bytes into gigabytes are not expanded; the document is refused.
    EXPECT_EQ(XmlDocument::parse(fixture("broken-entities.xml")).documentElement(), nullptr);
    // A DOCTYPE without entity definitions is still accepted.
    EXPECT_NE(XmlDocument::parse("<!DOCTYPE a><a/>").documentElement(), nullptr);
    // Empty input gives no document element.
    EXPECT_EQ(XmlDocument::parse(QByteArray()).documentElement(), nullptr);
}

TEST(XmlDocument, NewElementsAreSerElementsOfTheServiceNamespace) {
    // The inner p element maps ser to another namespace, which tests how new elements are declared
    // there.
    XmlDocument doc = XmlDocument::parse("<r xmlns:ser=\"" + reg::serviceNamespace().toUtf8() +
                                         "\"><p xmlns:ser=\"urn:other\"/></r>");
    xmlNodePtr root = doc.documentElement();
    appendSerElement(root, "data");
    // Inside p a new element redeclares ser for the service namespace rather than taking p's other
    // namespace.
    insertSerElementAfter(root->children, nullptr, "orgSignature");
    // Text set on a new element is escaped on output, as &amp; and &lt; show.
    setNodeText(appendSerElement(root, "checksum"), QStringLiteral("1 & 2 < 3"));
    EXPECT_EQ(doc.toUtf8(), "<r xmlns:ser=\"" + reg::serviceNamespace().toUtf8() +
                                "\"><p xmlns:ser=\"urn:other\">" + "<ser:orgSignature xmlns:ser=\"" +
                                reg::serviceNamespace().toUtf8() + "\"/></p>" +
                                "<ser:data/><ser:checksum>1 &amp; 2 &lt; 3</ser:checksum></r>\n");
}

TEST(RegionalNode, ClearErrorsRequestIsByteExact) {
    // The request must match exactly, including its tabs and its namespace order.
    EXPECT_EQ(reg::GetClearErrorsSQLRequest(),
              QByteArray("<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
                         "xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\" "
                         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
                         "<SOAP-ENV:Header>\t</SOAP-ENV:Header>\t<SOAP-ENV:Body>\t\t"
                         "<s:GetClearErrorsSQL xmlns:s=\"") +
                  reg::serviceNamespace().toUtf8() +
                  "\">\t\t</s:GetClearErrorsSQL>\t</SOAP-ENV:Body></SOAP-ENV:Envelope>");
}
