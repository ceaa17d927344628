/*
 * Tests PrepareXML, which completes a stored SOAP registration request in place. The tests expect
 * it to fill identifiers from the registry settings and the document ID, drop header elements such
 * as To, programVersion and trialMode, add base64 personal signatures from the SIGNS rows and an
 * orgSignature slot, and rewrite or drop the replace block. The fixture stores a request and its
 * signature rows through the ExchangeTest helpers, parses the stored XML and runs PrepareXML. It
 * turns a raised MessageError into a "raised: " string, so returned and thrown messages compare
 * the same way. Other cases check that untouched text survives byte for byte, that a second run
 * changes nothing, and which message each broken request gives.
 */
#include "exchange/PrepareXML.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "exchange/Register.h"
#include "tests/exchange/ExchangeFixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Sign1 is 13 bytes that include non-ASCII bytes, so the base64 and checksum round trip is checked
// on binary data; Sign2 is 5000 bytes, long enough to give a long base64 text.
const QByteArray Sign1 = QByteArray("\x30\x82\x01personal-1", 13);
const QByteArray Sign2 = QByteArray(5000, '\xA5');

// Returns the namespace URI of the node, or an empty string when the node is null or has no
// namespace.
QString ns(xmlNodePtr node) {
    return node && node->ns ? QString::fromUtf8((const char*)node->ns->href) : QString();
}

// CRC-32 seeded with 0 over the whole buffer; the cast keeps it unsigned, so QString::number
// prints the same decimal text that the checksum elements hold.
uint32_t zlibCrc(const QByteArray& bytes) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

class PrepareXMLTest : public ExchangeTest {
public:
    // One row for each of the two personalSignature elements in the request fixture, so
    // preparation finds a signature for every signer.
    void signBoth(const QString& id) {
        insertSign(id, "DOC1", "11111111145", Sign1);
        insertSign(id, "DOC2", QVariant(), Sign2); // a row without SNILS matches any
    }
    // Prepares the stored request; the message, or the raised error prefixed with "raised: ".
    QString prepare(const QString& id, XmlDocument& doc) {
        // The document is assigned before the call, so the caller can inspect the tree even when
        // PrepareXML raised midway.
        doc = XmlDocument::parse(storedXml(id));
        try {
            // An empty string means success; any other return is the message PrepareXML gives back
            // without raising.
            return PrepareXML(CurrentDocument(emd(id)), doc.doc());
        } catch (const MessageError& e) {
            return QStringLiteral("raised: ") + e.message();
        }
    }
    // Stores xml as document E1 with both signatures and expects success; EXPECT rather than
    // ASSERT lets the caller still receive and inspect the document.
    XmlDocument prepared(const QByteArray& xml) {
        insertEmd("E1", xml);
        signBoth("E1");
        XmlDocument doc;
        EXPECT_EQ(prepare("E1", doc), QString());
        return doc;
    }
    // A signature element must hold exactly one data and one checksum child; data must decode back
    // to the original bytes and checksum must be their decimal CRC-32.
    static void expectSignature(xmlNodePtr signature, const QByteArray& bytes) {
        EXPECT_EQ(countChildren(signature, "data"), 1);
        EXPECT_EQ(countChildren(signature, "checksum"), 1);
        EXPECT_EQ(DecodeBase64_UTF8(nodeText(SelectNode(signature, "data"))), bytes);
        EXPECT_EQ(nodeText(SelectNode(signature, "checksum")), QString::number(zlibCrc(bytes)));
    }
};

} // namespace

TEST_F(PrepareXMLTest, CompletesTheStoredRequest) {
    const XmlDocument doc = prepared(fixture("request.xml"));
    xmlNodePtr header = at(doc.documentElement(), {"Header"});
    xmlNodePtr rdr = requestOf(doc);
    // The fixture's To and programVersion header elements are expected to be removed.
    EXPECT_EQ(countChildren(header, "To"), 0);
    EXPECT_EQ(countChildren(header, "programVersion"), 0);
    // clientEntityId is overwritten with the registry's value, whatever the fixture held.
    EXPECT_EQ(nodeText(at(header, {"transportHeader", "authInfo", "clientEntityId"})), reg::clientEntityId());
    // The trial flag goes although it is not the first child; its neighbour stays.
    EXPECT_EQ(at(header, {"emdrTransportHeader", "trialMode"}), nullptr);
    EXPECT_EQ(nodeText(at(header, {"emdrTransportHeader", "priority"})), QString("1"));

    // messageId takes the EMD row's ID.
    EXPECT_EQ(nodeText(SelectNode(rdr, "messageId")), QString("E1"));
    EXPECT_EQ(nodeText(SelectNode(rdr, "system")), reg::primarySystemId());
    // Only one pluggableAttributes is left, and it is the one with the text "second", so the
    // earlier one is the one removed.
    EXPECT_EQ(countChildren(rdr, "pluggableAttributes"), 1);
    EXPECT_EQ(nodeText(SelectNode(rdr, "pluggableAttributes")), QString("second"));
    // No earlier registration exists for E1, so no replace element is written.
    EXPECT_EQ(countChildren(rdr, "replace"), 0);
    // orgSignature: a new ser: element of the service namespace right after patient.
    xmlNodePtr org = SelectNode(rdr, "orgSignature");
    ASSERT_NE(org, nullptr);
    EXPECT_EQ(qualifiedName(org), QString("ser:orgSignature"));
    EXPECT_EQ(ns(org), reg::serviceNamespace());
    // The new orgSignature is placed directly after the patient element.
    EXPECT_EQ(xmlPreviousElementSibling(org), SelectNode(rdr, "patient"));

    xmlNodePtr first = SelectNode(rdr, "personalSignature");
    expectSignature(SelectNode(first, "signature"), Sign1);
    // The second personalSignature is the next element sibling of the first and receives the
    // second row's signature.
    expectSignature(SelectNode(xmlNextElementSibling(first), "signature"), Sign2);
    // Elements created inside an existing signature element also get the ser: prefix.
    EXPECT_EQ(qualifiedName(SelectNode(SelectNode(first, "signature"), "data")), QString("ser:data"));

    // What the producing system wrote elsewhere is kept as written.
    const QByteArray out = doc.toUtf8();
    // Each fragment is one that a re-serialising writer could alter: a comment, an entity
    // reference, CDATA, an unused namespace declaration, and the declaration followed by a newline
    // and the root.
    for (const char* kept : {"<!-- written by the producing system -->", "Протокол &amp; заключение",
                             "<![CDATA[<ClinicalDocument/>]]>", "xmlns:unused=\"urn:unused\"",
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soapenv:Envelope"})
        EXPECT_TRUE(out.contains(kept)) << kept;
}

TEST_F(PrepareXMLTest, PreparingTwiceOverwritesWithoutDuplicates) {
    // Each run removes the first pluggableAttributes; with one left, the second run changes nothing.
    QByteArray request = fixture("request.xml");
    // Deleting the second pluggableAttributes leaves the fixture with a single one.
    request.replace("<emdr:pluggableAttributes>second</emdr:pluggableAttributes>", "");
    const QByteArray once = prepared(request).toUtf8();
    // Writing the first output back into EMD.XML makes the second preparation start from already
    // prepared bytes.
    t.exec("update EMD set XML = :XML where ID = 'E1'", {{"XML", once}});
    XmlDocument doc;
    ASSERT_EQ(prepare("E1", doc), QString());
    // Compares the whole serialisation, so any duplicated signature, orgSignature or identifier
    // from the second run would make it differ.
    EXPECT_TRUE(doc.toUtf8() == once);
}

TEST_F(PrepareXMLTest, OrgSignatureSlot) {
    QByteArray noPatient = fixture("request.xml");
    // With patient renamed there is no anchor element, and orgSignature is expected as the first
    // element child of the request.
    noPatient.replace("<emdr:patient>", "<emdr:patientGone>")
        .replace("</emdr:patient>", "</emdr:patientGone>");
    const XmlDocument doc = prepared(noPatient);
    EXPECT_TRUE(hasLocalName(xmlFirstElementChild(requestOf(doc)), "orgSignature"));
}

TEST_F(PrepareXMLTest, ExistingOrgSignatureKeepsItsPlace) {
    QByteArray withOrg = fixture("request.xml");
    // The existing orgSignature uses the emdr: prefix and sits before system, away from where a
    // new one would be placed.
    withOrg.replace("<emdr:system>",
                    "<emdr:orgSignature><emdr:data>x</emdr:data></emdr:orgSignature><emdr:system>");
    const XmlDocument doc = prepared(withOrg);
    xmlNodePtr rdr = requestOf(doc);
    EXPECT_EQ(countChildren(rdr, "orgSignature"), 1);
    // It is reused where it stands: it stays right before system and no second one is added.
    EXPECT_EQ(xmlNextElementSibling(SelectNode(rdr, "orgSignature")), SelectNode(rdr, "system"));
}

TEST_F(PrepareXMLTest, SecondRegionalNodeGetsTheSecondaryIdentifier) {
    // Pointing the login's service address at the registry's second node host switches the system
    // identifier to the secondary one.
    vesk::login().pKEMBRAAdress = "http://" + reg::secondNodeHost() + ":8080/Service.svc";
    EXPECT_EQ(nodeText(SelectNode(requestOf(prepared(fixture("request.xml"))), "system")),
              reg::secondarySystemId());
}

// Each row sets the replace element already in the request and the EMDRID of an earlier
// registration, then states the expected replace. For example, "R2/4/5" gives root R2 and version
// "4/5", so only the first slash splits; "R1" with no slash gives no version element.
TEST_F(PrepareXMLTest, ReplacementOfAnEarlierRegistration) {
    const QByteArray serReplace =
        "<emdr:replace><emdr:root>OLD</emdr:root><emdr:version>9</emdr:version></emdr:replace>";
    const QByteArray foreignReplace = "<f:replace xmlns:f=\"urn:mis\"><f:root>MIS</f:root></f:replace>";
    const struct {
        const char* name;
        QByteArray replace; // inserted before </registerDocumentRequest>
        QString previous;   // EMDRID of an earlier registration
        QString root, version, foreignRoot;
        bool present;
    } cases[] = {
        {"none", "", "", "", "", "", false},
        {"ours removed", serReplace, "", "", "", "", false},
        {"foreign kept", foreignReplace, "", "", "", "MIS", true},
        {"new with version", "", "R1/3", "R1", "3", "", true},
        {"new without version", "", "R1", "R1", "", "", true},
        {"ours rewritten", serReplace, "R2/4/5", "R2", "4/5", "", true},
        {"our version removed", serReplace, "R2", "R2", "", "", true},
        {"foreign reused", foreignReplace, "R1/3", "R1", "3", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray xml = fixture("request.xml");
        // The replace fragment goes just before the closing tag, keeping the fixture's four-space
        // indentation so the replacement string matches.
        xml.replace("    </emdr:registerDocumentRequest>", c.replace + "    </emdr:registerDocumentRequest>");
        // Each case gets its own ID, spaces becoming underscores, so rows from earlier cases do
        // not interfere.
        const QString id = QString::fromLatin1(c.name).replace(' ', '_');
        insertEmd(id, xml, "t", {}, id);
        signBoth(id);
        if (!c.previous.isEmpty()) {
            // Both earlier rows carry the same last argument as the document; because R0 sorts
            // below every previous value, the expected root shows that the highest-sorting EMDRID
            // is the one used.
            insertEmd(id + "_old1", "<x/>", "t", "R0", id); // lower in string order
            insertEmd(id + "_old2", "<x/>", "t", c.previous, id);
        }
        XmlDocument doc;
        ASSERT_EQ(prepare(id, doc), QString());
        xmlNodePtr replace = SelectNode(requestOf(doc), "replace");
        // ASSERT stops the case when presence differs; absent cases then skip the content checks.
        ASSERT_EQ(replace != nullptr, c.present);
        if (!replace)
            continue;
        EXPECT_EQ(countChildren(requestOf(doc), "replace"), 1);
        // With no earlier registration a foreign-namespace replace keeps its own root; with one,
        // as in "foreign reused", it is rewritten with the earlier registration's values.
        EXPECT_EQ(nodeText(SelectNode(replace, "root")), c.foreignRoot.isEmpty() ? c.root : c.foreignRoot);
        EXPECT_EQ(nodeText(SelectNode(replace, "version")), c.version);
        EXPECT_EQ(SelectNode(replace, "version") != nullptr, !c.version.isEmpty());
    }
}

TEST_F(PrepareXMLTest, VersionAfterTheSlashMustNotBeEmpty) {
    // An EMDRID ending in a slash has an empty version part, which must raise instead of writing
    // an empty version.
    insertEmd("OLD", "<x/>", "t", "R7/");
    insertEmd("E1", fixture("request.xml"));
    signBoth("E1");
    XmlDocument doc;
    EXPECT_EQ(prepare("E1", doc), QString("raised: Не удалось определить номер версии документа (R7/)!"));
}

TEST_F(PrepareXMLTest, BrokenRequestsGiveTheirMessages) {
    // Results without this prefix are messages PrepareXML returns; the body and fault cases come
    // from the envelope check, which raises.
    const QString fault = QStringLiteral("raised: Сервис вернул ошибку!\r\n");
    const struct {
        const char* file;
        QString result;
    } cases[] = {
        {"broken-not-xml.xml", "В запросе не найден вложенный раздел Header!"},
        {"broken-not-utf8.xml", "В запросе не найден вложенный раздел Header!"},
        {"broken-entities.xml", "В запросе не найден вложенный раздел Header!"},
        {"broken-no-header.xml", "В запросе не найден вложенный раздел Header!"},
        {"broken-no-body.xml",
         "raised: Неправильная структура ответа от сервиса!\rНе найдена секция \"Body\""},
        {"broken-fault.xml", fault + "Документ отклонён"},
        {"broken-fault-and-request.xml", fault + "Ошибка МИС"},
        {"broken-no-request.xml", "В запросе не найден вложенный в Body раздел registerDocumentRequest!"},
        {"broken-no-messageid.xml", "В запросе не найден раздел Body\\registerDocumentRequest\\messageId!"},
        {"broken-no-system.xml", "В запросе не найден раздел Body\\registerDocumentRequest\\system!"},
        {"broken-no-transportheader.xml", "В запросе не найден раздел Header\\transportHeader!"},
        {"broken-no-authinfo.xml", "В запросе не найден раздел Header\\transportHeader\\authInfo!"},
        {"broken-no-cliententityid.xml",
         "В запросе не найден раздел Header\\transportHeader\\authInfo\\clientEntityId!"},
        {"broken-no-signer.xml",
         "В запросе не найден раздел Body\\registerDocumentRequest\\personalSignature\\signer!"},
        {"broken-no-snils.xml",
         "В запросе не найден раздел Body\\registerDocumentRequest\\personalSignature\\signer\\snils!"},
        {"broken-empty-snils.xml",
         "В запросе не найден раздел Body\\registerDocumentRequest\\personalSignature\\signer\\snils!"},
        {"broken-no-localid.xml",
         "В запросе не найден раздел Body\\registerDocumentRequest\\personalSignature\\signer\\localId!"},
        {"broken-no-signature.xml",
         "В запросе не найден раздел Body\\registerDocumentRequest\\personalSignature\\signature!"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // IDs B1, B2 and so on keep every fixture's rows apart within one test.
        const QString id = QStringLiteral("B%1").arg(++n);
        insertEmd(id, fixture(c.file), "t", {}, id);
        signBoth(id);
        XmlDocument doc;
        EXPECT_EQ(prepare(id, doc), c.result) << c.file;
    }
}

TEST_F(PrepareXMLTest, MissingOrForeignPersonalSignatureStopsThePreparation) {
    const QString all = QStringLiteral("Этот документ завизировали не все сотрудники!");
    insertEmd("E1", fixture("request.xml"));
    insertSign("E1", "DOC1", "11111111145", Sign1);
    // DOC2's row has no signature text, which counts as not signed.
    insertSign("E1", "DOC2", "22222222256", QVariant(), false);
    XmlDocument doc;
    // The missing signature is returned as a message, not raised.
    EXPECT_EQ(prepare("E1", doc), all);
    // A signature stored for another SNILS is not this signer's.
    insertEmd("E2", fixture("request.xml"));
    insertSign("E2", "DOC1", "11111111145", Sign1);
    // The second row's SNILS differs from the one the request names for DOC2.
    insertSign("E2", "DOC2", "99999999999", Sign2);
    EXPECT_EQ(prepare("E2", doc), all);
}

TEST_F(PrepareXMLTest, SignerRowsMatchAsTheDatabaseComparesThem) {
    insertEmd("E1", fixture("request.xml"));
    insertEmd("E2", fixture("request.xml"));
    // The signer ID padded with blanks still matches DOC1.
    insertSign("E1", "DOC1  ", "11111111145", Sign1); // trailing blanks do not count
    // DOC2's signature is stored for E2, so it does not count for E1.
    insertSign("E2", "DOC2", QVariant(), Sign2);      // another document's signature
    XmlDocument doc;
    EXPECT_EQ(prepare("E1", doc), QStringLiteral("Этот документ завизировали не все сотрудники!"));
    insertSign("E1", "DOC2", QVariant(), Sign2);
    EXPECT_EQ(prepare("E1", doc), QString());
    // The padded row's signature lands in the first personalSignature.
    expectSignature(
        at(doc.documentElement(), {"Body", "registerDocumentRequest", "personalSignature", "signature"}),
        Sign1);
}

TEST_F(PrepareXMLTest, LargeRequestWithEmbeddedBase64) {
    QByteArray big = fixture("request.xml");
    // 30 MiB of 'Q' encodes to exactly 41943040 base64 characters with no padding, since 31457280
    // is divisible by 3.
    const QByteArray payload = QByteArray(qsizetype(30) * 1024 * 1024, 'Q').toBase64();
    big.replace("<![CDATA[<ClinicalDocument/>]]>", payload);
    // The stored XML is not used here: the large request is parsed straight from memory and passed
    // to PrepareXML.
    insertEmd("E1", "<x/>");
    signBoth("E1");
    XmlDocument doc = XmlDocument::parse(big);
    ASSERT_EQ(PrepareXML(CurrentDocument(emd("E1")), doc.doc()), QString());
    const QByteArray out = doc.toUtf8();
    // 15 is the length of "<emdr:document>"; when the tag is missing indexOf gives -1 and the sum
    // 14, which the next check rejects.
    const qsizetype at = out.indexOf("<emdr:document>") + 15;
    ASSERT_GT(at, 15);
    // The payload must follow the opening tag unchanged and unsplit, with the closing tag right
    // after it.
    EXPECT_TRUE(QByteArrayView(out).sliced(at, payload.size()) == QByteArrayView(payload));
    EXPECT_TRUE(QByteArrayView(out).sliced(at + payload.size()).startsWith("</emdr:document>"));
}
