/*
 * Drives the openssl command and libxml2 for the workflow tests. GostKey creates its key and
 * self-signed certificate in its own temporary directory, recording success in ok_ instead of
 * throwing, and sign reads both files back from there and throws when openssl fails. Requests and
 * documents are built by string concatenation, with the parts inserted as given. XML is read by
 * parse, then find, then child step by step, matching elements by local name without regard to
 * case and yielding nothing once parsing or any step fails.
 */
#include "tests/workflow/OutsideParties.h"

#include <QFile>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>
#include <zlib.h>

namespace vesk::test {

namespace {

// Success needs openssl to finish within 30 seconds, without crashing, with exit code 0. On
// failure, error (when given) receives stdout and stderr merged.
bool runOpenssl(const QStringList& args, QString* error) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

// libxml2 keeps the prefix apart from the name, so "body" matches soap:Body. A null parent gives
// null, which lets find carry a failed step through the rest of the path.
xmlNode* child(xmlNode* parent, const QString& name) {
    for (xmlNode* n = parent ? parent->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE &&
            QString::fromUtf8(reinterpret_cast<const char*>(n->name)).compare(name, Qt::CaseInsensitive) == 0)
            return n;
    return nullptr;
}

using Doc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// NONET keeps the parser off the network and NOERROR silences its reports; unparsable input gives
// a null document, which find treats as a missing path.
Doc parse(const QByteArray& xml) {
    return Doc(xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8",
                             XML_PARSE_NONET | XML_PARSE_NOERROR),
               xmlFreeDoc);
}

// The document element itself is not in the path, e.g. {"Body","Fault"} means Envelope/Body/Fault;
// an empty path gives the document element.
xmlNode* find(xmlDoc* doc, const QStringList& path) {
    xmlNode* n = doc ? xmlDocGetRootElement(doc) : nullptr;
    for (const QString& name : path)
        n = child(n, name);
    return n;
}

} // namespace

GostKey::GostKey(Algorithm algorithm) : algorithm_(algorithm) {
    const QString key = dir_.filePath("key.pem"), cert = dir_.filePath("cert.pem");
    // The GOST branch needs openssl's gost engine and makes a 256-bit key on parameter set A with
    // the 256-bit GOST R 34.11-2012 digest; otherwise the key is 2048-bit RSA with SHA-256.
    const QStringList kind = algorithm == Algorithm::Gost
                                 ? QStringList{"-newkey", "gost2012_256", "-pkeyopt",      "paramset:A",
                                               "-engine", "gost",         "-md_gost12_256"}
                                 : QStringList{"-newkey", "rsa:2048", "-sha256"};
    ok_ = runOpenssl(QStringList{"req", "-x509"} + kind +
                         QStringList{"-nodes", "-keyout", key, "-out", cert, "-subj", "/CN=Тест Подписант",
                                     "-days", "365"},
                     &error_);
}

QByteArray GostKey::sign(const QByteArray& content, bool attached) const {
    QTemporaryDir work;
    QFile in(work.filePath("content"));
    in.open(QIODevice::WriteOnly);
    in.write(content);
    in.close();
    const QString out = work.filePath("sig.der");
    // -binary passes the content bytes unchanged, and -noattr leaves out signed attributes, so the
    // signature covers the content digest alone.
    QStringList args{"cms",
                     "-sign",
                     "-binary",
                     "-in",
                     in.fileName(),
                     "-signer",
                     dir_.filePath("cert.pem"),
                     "-inkey",
                     dir_.filePath("key.pem"),
                     "-outform",
                     "DER",
                     "-out",
                     out,
                     "-noattr"};
    args += algorithm_ == Algorithm::Gost ? QStringList{"-engine", "gost", "-md", "md_gost12_256"}
                                          : QStringList{"-md", "sha256"};
    // Without -nodetach the DER holds only the signature and the certificate, and the content must
    // be supplied again when verifying.
    if (attached)
        args << "-nodetach";
    QString error;
    if (!runOpenssl(args, &error))
        throw std::runtime_error("openssl cms -sign: " + error.toStdString());
    QFile sig(out);
    sig.open(QIODevice::ReadOnly);
    return sig.readAll();
}

bool verifiedByOpenssl(const QByteArray& der, const QByteArray& content) {
    QTemporaryDir work;
    QFile sig(work.filePath("sig.der")), data(work.filePath("content"));
    sig.open(QIODevice::WriteOnly);
    sig.write(der);
    sig.close();
    data.open(QIODevice::WriteOnly);
    data.write(content);
    data.close();
    // The gost engine is loaded for every signature, and -noverify skips checking the signer's
    // certificate chain, so only the signature over the given content decides the result.
    return runOpenssl({"cms", "-verify", "-engine", "gost", "-binary", "-inform", "DER", "-in",
                       sig.fileName(), "-content", data.fileName(), "-noverify", "-out",
                       work.filePath("out")},
                      nullptr);
}

// data is the DER in base64; checksum is zlib's CRC-32 of the same bytes, started from crc32's
// initial value and written as an unsigned decimal, so empty DER gives "0".
SignatureValue signatureValue(const QByteArray& der) {
    const uLong crc =
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(der.constData()), uInt(der.size()));
    return {QString::fromLatin1(der.toBase64()), QString::number(quint32(crc))};
}

QByteArray requestXml(const RequestParts& r) {
    auto value = [](const SignatureValue& v) {
        return "<ser:data>" + v.data + "</ser:data><ser:checksum>" + v.checksum + "</ser:checksum>";
    };
    QString personal;
    for (const PersonalSignature& p : r.personal)
        personal += "<ser:personalSignature><ser:signer><ser:snils>" + p.snils + "</ser:snils><ser:localId>" +
                    p.localId + "</ser:localId></ser:signer><ser:signature>" + value(p.value) +
                    "</ser:signature></ser:personalSignature>\n";
    QString replace;
    // The replace element appears only with a root, and its version only when that is non-empty
    // too.
    if (!r.replaceRoot.isEmpty())
        replace =
            "<ser:replace><ser:root>" + r.replaceRoot + "</ser:root>" +
            (r.replaceVersion.isEmpty() ? QString() : "<ser:version>" + r.replaceVersion + "</ser:version>") +
            "</ser:replace>";
    const QString org = r.org ? "<ser:orgSignature>" + value(*r.org) + "</ser:orgSignature>\n" : QString();
    // Element order is fixed: messageId, system, kind 169, a fixed patient, the optional
    // organisation signature, document number N-1, the personal signatures in list order, then
    // replace.
    return QString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<soapenv:Envelope xmlns:soapenv=\"http://www.w3.org/2003/05/soap-envelope\" "
                   "xmlns:ser=\"http://egisz.rosminzdrav.ru/iehr/emdr/service/\">\n"
                   "<soapenv:Header><ser:transportHeader><ser:authInfo><ser:clientEntityId>" +
                   r.clientEntityId +
                   "</ser:clientEntityId></ser:authInfo></ser:transportHeader></soapenv:Header>\n"
                   "<soapenv:Body><ser:registerDocumentRequest>\n"
                   "<ser:messageId>" +
                   r.messageId + "</ser:messageId>\n<ser:system>" + r.system +
                   "</ser:system>\n<ser:kind>169</ser:kind>\n"
                   "<ser:patient><ser:localId>P1</ser:localId><ser:snils>11122233344</ser:snils></"
                   "ser:patient>\n" +
                   org + "<ser:documentNumber>N-1</ser:documentNumber>\n" + personal + replace +
                   "</ser:registerDocumentRequest></soapenv:Body>\n</soapenv:Envelope>\n")
        .toUtf8();
}

QByteArray documentText(const QString& number) {
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ClinicalDocument xmlns=\"urn:hl7-org:v3\">"
            "<title>Протокол осмотра № " +
            number + "</title><text>Жалоб не предъявляет.</text></ClinicalDocument>\n")
        .toUtf8();
}

void insertDocument(fb::Database& db, const QString& id, const QByteArray& xml, const QByteArray& text,
                    bool orgSigned, const QString& semdBeta) {
    // Both inserts share one transaction committed at the end, so the EMD row and its SIGNS row
    // appear together; LOCALUID and DOCUMENTNUMBER repeat the id, and TRY_COUNT starts at 0.
    fb::Transaction tra(db);
    tra.start();
    fb::Statement st(db, tra);
    st.setSql("insert into EMD (ID, LOCALUID, KIND, ORGANIZATION, DOCUMENTNUMBER, CREATIONDATE, DESCRIPTION, "
              "SIGNER_ID, SENDER_SYSTEM, SEMD_BETA, XML, TEXT, TS_PERS_SIGN, TS_MO_SIGN, TRY_COUNT) values "
              "(:ID, :ID, '169', 'ORG1', :ID, current_timestamp, 'Протокол', 'DOC1', 'emdr-rmis-001', :BETA, "
              ":XML, :TEXT, current_timestamp, :MO, 0)");
    st.setParam("ID", id);
    st.setParam("BETA", semdBeta);
    st.setParam("XML", xml);
    st.setParam("TEXT", text);
    st.setParam("MO", orgSigned ? QVariant(QDateTime::currentDateTime()) : QVariant());
    st.execute();
    fb::Statement sign(db, tra);
    sign.setSql(
        "insert into SIGNS (EMDID, SIGNER_ID, SIGNER_SS, TS_SIGN) values (:ID, 'DOC1', '12345678901', "
        "current_timestamp)");
    sign.setParam("ID", id);
    sign.execute();
    tra.commit();
}

int runProgram(const QString& program, const QStringList& args, QString* output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // Output is read even after the 120-second wait runs out, so output holds whatever was printed
    // before the kill.
    const bool finished = p.waitForFinished(120000);
    if (output)
        *output = QString::fromUtf8(p.readAll());
    if (!finished) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

std::optional<QString> xmlText(const QByteArray& xml, const QStringList& path) {
    Doc doc = parse(xml);
    xmlNode* n = find(doc.get(), path);
    if (!n)
        return std::nullopt;
    // xmlNodeGetContent joins the text of all descendants, so an element with children gives their
    // text run together, and an empty element gives an empty string rather than nullopt.
    xmlChar* content = xmlNodeGetContent(n);
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return s;
}

int xmlCount(const QByteArray& xml, const QStringList& path, const QString& name) {
    Doc doc = parse(xml);
    xmlNode* n = find(doc.get(), path);
    int count = 0;
    // Only direct element children count, each adding the comparison result as 0 or 1; a missing
    // path or unparsable XML gives 0.
    for (xmlNode* c = n ? n->children : nullptr; c; c = c->next)
        count +=
            c->type == XML_ELEMENT_NODE &&
            QString::fromUtf8(reinterpret_cast<const char*>(c->name)).compare(name, Qt::CaseInsensitive) == 0;
    return count;
}

} // namespace vesk::test
