/*
 * Validates a registerDocumentRequest the way the simulated register does on receipt, and also
 * reads the replacement that a request asks for. checkRequest builds a Checker around the document
 * text and the expected id. The Checker parses the request with libxml2 and walks the envelope,
 * body, header, identifiers, personal signatures and organisation signature in that order,
 * appending every problem to one list. A parse error, a wrong root element or a missing request
 * element stops the walk early. Elements are found among direct children by case-insensitive local
 * name, and a null parent yields null, so chained lookups simply end in null. For each signature
 * the Base64 data is decoded, compared with its CRC-32 checksum and verified as a detached GOST
 * signature over the document text.
 */
#include "tools/simulator/Register.h"
#include "core/XmlCatalogs.h"
#include "tools/simulator/Gost.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>
#include <zlib.h>

namespace simulator {

namespace {

using Doc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

QString localName(const xmlNode* n) {
    return QString::fromUtf8(reinterpret_cast<const char*>(n->name));
}

// The register reads by local name, without regard to prefixes or letter case.
xmlNode* child(xmlNode* parent, const char* name) {
    if (!parent)
        return nullptr;
    const QString wanted = QString::fromLatin1(name);
    for (xmlNode* n = parent->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && localName(n).compare(wanted, Qt::CaseInsensitive) == 0)
            return n;
    return nullptr;
}

// xmlNodeGetContent joins all descendant text; after trimming, an element holding only whitespace
// counts as empty, and a null node gives an empty string.
QString text(xmlNode* n) {
    if (!n)
        return {};
    xmlChar* content = xmlNodeGetContent(n);
    QString s = QString::fromUtf8(reinterpret_cast<const char*>(content)).trimmed();
    xmlFree(content);
    return s;
}

// The fallback text is used when libxml2 recorded no error but still produced no root element.
QString lastXmlError() {
    const xmlError* e = xmlGetLastError();
    return e && e->message ? QString::fromUtf8(e->message).trimmed()
                           : QStringLiteral("нет корневого элемента");
}

// Holds references to the document text and the expected id, so both must outlive the Checker;
// checkRequest uses it only as a temporary within the call.
class Checker {
public:
    Checker(const QByteArray& text, const QString& id) : text_(text), id_(id) {}

    QList<Failure> run(const QByteArray& request) {
        // Resetting first makes lastXmlError report this parse rather than an earlier one.
        xmlResetLastError();
        vesk::refuseXmlCatalogs();
        // No DTD or entity is fetched over the network, and the input is read as UTF-8 whatever it
        // declares.
        Doc doc(xmlReadMemory(request.constData(), int(request.size()), nullptr, "UTF-8", XML_PARSE_NONET),
                xmlFreeDoc);
        xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
        if (!root) {
            fail("XML_PARSE_ERROR",
                 "Сообщение не является правильно построенным XML-документом: " + lastXmlError());
            return failures_;
        }
        if (localName(root).compare(QLatin1String("Envelope"), Qt::CaseInsensitive) != 0) {
            fail("ELEMENT_MISSING", QStringLiteral("Корневой элемент сообщения не является SOAP Envelope"));
            return failures_;
        }
        // Body problems are reported before header problems, even though the header comes first in
        // the message, and a missing request element ends the check before the header is looked
        // at.
        xmlNode* request_ = body(root);
        if (!request_)
            return failures_;
        header(root);
        identifiers(request_);
        personalSignatures(request_);
        organisationSignature(request_);
        return failures_;
    }

private:
    void fail(const char* code, const QString& message) {
        failures_.append({QString::fromLatin1(code), message});
    }

    void missing(const QString& path) { fail("ELEMENT_MISSING", "Не найден обязательный элемент " + path); }

    // The element at path under parent, with its text required; reports what is wrong.
    xmlNode* required(xmlNode* parent, const char* name, const QString& path) {
        xmlNode* n = child(parent, name);
        if (!n)
            missing(path);
        else if (text(n).isEmpty())
            fail("ELEMENT_EMPTY", "Не заполнен обязательный элемент " + path);
        return n && !text(n).isEmpty() ? n : nullptr;
    }

    xmlNode* body(xmlNode* root) {
        xmlNode* b = child(root, "Body");
        if (!b) {
            missing(QStringLiteral("Body"));
            return nullptr;
        }
        // A Fault is reported, but the search for the request continues, so a message can carry
        // both failures.
        if (child(b, "Fault"))
            fail("INVALID_MESSAGE", QStringLiteral("Сообщение содержит SOAP Fault вместо запроса"));
        xmlNode* r = child(b, "registerDocumentRequest");
        if (!r)
            missing(QStringLiteral("Body/registerDocumentRequest"));
        return r;
    }

    void header(xmlNode* root) {
        xmlNode* h = child(root, "Header");
        // A missing Header or transportHeader makes the later lookups null, so the message reports
        // only that authInfo is missing.
        xmlNode* transport = child(h, "transportHeader");
        xmlNode* auth = child(transport, "authInfo");
        if (!auth)
            missing(QStringLiteral("Header/transportHeader/authInfo"));
        else
            required(auth, "clientEntityId",
                     QStringLiteral("Header/transportHeader/authInfo/clientEntityId"));
    }

    void identifiers(xmlNode* request) {
        // The comparison runs only when messageId is present and non-empty; the expected value is
        // the id passed to checkRequest, which the Simulator sets to the document's ID.
        if (xmlNode* id = required(request, "messageId", path("messageId")); id && text(id) != id_)
            fail("MESSAGE_ID_MISMATCH", "Идентификатор сообщения messageId (" + text(id) +
                                            ") не совпадает с идентификатором запроса (" + id_ + ")");
        required(request, "system", path("system"));
    }

    void personalSignatures(xmlNode* request) {
        int count = 0;
        for (xmlNode* n = request->children; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE ||
                localName(n).compare(QLatin1String("personalSignature"), Qt::CaseInsensitive) != 0)
                continue;
            ++count;
            // Every personalSignature gets the same path without an index, so the messages of
            // several signers differ only by the SNILS suffix.
            const QString where = path("personalSignature");
            xmlNode* signer = child(n, "signer");
            if (!signer)
                missing(where + "/signer");
            // When signer is absent, a null parent is passed, so snils and localId are reported as
            // missing too: one missing signer yields three failures.
            xmlNode* snils = required(signer, "snils", where + "/signer/snils");
            required(signer, "localId", where + "/signer/localId");
            const QString who = snils ? " (СНИЛС " + text(snils) + ")" : QString();
            xmlNode* signature = child(n, "signature");
            if (!signature)
                missing(where + "/signature");
            else
                signatureValue(signature, where + "/signature", "ЭП сотрудника не верна" + who);
        }
        if (count == 0)
            missing(path("personalSignature"));
    }

    void organisationSignature(xmlNode* request) {
        xmlNode* org = child(request, "orgSignature");
        if (!org)
            missing(path("orgSignature"));
        else
            signatureValue(org, path("orgSignature"), QStringLiteral("ЭП МО не верна"));
    }

    // data and checksum of one signature: present, consistent, and a valid signature of the text.
    void signatureValue(xmlNode* parent, const QString& where, const QString& prefix) {
        // Both parts are checked for presence before anything else. A missing checksum skips only
        // the checksum comparison, while a missing or empty data ends the check.
        xmlNode* data = required(parent, "data", where + "/data");
        xmlNode* checksum = required(parent, "checksum", where + "/checksum");
        if (!data)
            return;
        const auto decoded =
            QByteArray::fromBase64Encoding(text(data).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            fail("SIGNATURE_INVALID", prefix + ": данные подписи не являются текстом Base64");
            return;
        }
        // The comparison is of the texts, so a hex value or one with leading zeros does not match
        // the decimal CRC.
        if (checksum && text(checksum) != checksumText(*decoded))
            fail("CHECKSUM_MISMATCH", prefix + ": контрольная сумма " + text(checksum) +
                                          " не совпадает с контрольной суммой подписи " +
                                          checksumText(*decoded));
        // The signature is checked even after a checksum mismatch, and each outcome other than
        // Valid adds exactly one failure.
        switch (checkDetachedSignature(*decoded, text_)) {
        case SignatureCheck::Valid:
            break;
        case SignatureCheck::NotCms:
            fail("SIGNATURE_INVALID", prefix + ": данные подписи не являются подписью CMS");
            break;
        case SignatureCheck::NotDetached:
            fail("SIGNATURE_INVALID", prefix + ": подпись должна быть отсоединенной");
            break;
        case SignatureCheck::NotGost:
            fail("SIGNATURE_ALGORITHM", prefix + ": подпись выполнена не по ГОСТ Р 34.10-2012");
            break;
        case SignatureCheck::Mismatch:
            fail("SIGNATURE_INVALID", prefix + ": подпись не соответствует тексту документа");
            break;
        }
    }

    static QString path(const char* name) {
        return QStringLiteral("Body/registerDocumentRequest/") + QString::fromLatin1(name);
    }

    const QByteArray& text_;
    const QString& id_;
    QList<Failure> failures_;
};

} // namespace

// Starts from zlib's initial CRC and prints it as unsigned decimal; for the bytes "123456789" this
// gives 3421780262 (0xCBF43926).
QString checksumText(const QByteArray& bytes) {
    const uLong crc =
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
    return QString::number(quint32(crc));
}

QList<Failure> checkRequest(const QByteArray& request, const QByteArray& documentText, const QString& emdId) {
    return Checker(documentText, emdId).run(request);
}

// Reports nothing: malformed XML, or any missing step on the way to replace, gives empty root and
// version strings.
RequestFacts readFacts(const QByteArray& request) {
    vesk::refuseXmlCatalogs();
    Doc doc(xmlReadMemory(request.constData(), int(request.size()), nullptr, "UTF-8", XML_PARSE_NONET),
            xmlFreeDoc);
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    xmlNode* replace = child(child(child(root, "Body"), "registerDocumentRequest"), "replace");
    return {text(child(replace, "root")), text(child(replace, "version"))};
}

} // namespace simulator
