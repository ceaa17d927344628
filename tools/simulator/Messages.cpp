/*
 * Builds the simulated register's outgoing messages and reads one of them back. The
 * acknowledgment, the registration and refusal results and the file delivery are SOAP 1.2
 * envelopes. A single helper writes each header with a new messageId and an optional relatesTo,
 * then lets a callback fill the body. Failures are written as an errors/item list.
 * acknowledgedFailures parses that list back, so a stored acknowledgment can later drive a
 * refusal. Two further writers produce a small CDA answer document and a JSON VIMIS answer, and
 * every function is independent of the others.
 */
#include "tools/simulator/Messages.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <functional>

namespace simulator {

namespace {

const QString Soap = QStringLiteral("http://www.w3.org/2003/05/soap-envelope");
// Header and body elements are all written in the register's service namespace under the ns2
// prefix.
const QString Ser = QString::fromLatin1(ServiceNamespace);

// Converts to a fixed offset equal to the time's own offset, so the ISO text states the offset
// explicitly, for example ending in +03:00 on a UTC+3 clock.
QString isoTime(const QDateTime& t) {
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate);
}

// A SOAP 1.2 envelope with a WS-Addressing-like header and the body the writer fills.
QByteArray envelope(const QString& relatesTo, const std::function<void(QXmlStreamWriter&)>& body) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeNamespace(Soap, QStringLiteral("soap"));
    w.writeNamespace(Ser, QStringLiteral("ns2"));
    w.writeStartElement(Soap, QStringLiteral("Envelope"));
    w.writeStartElement(Soap, QStringLiteral("Header"));
    // Each call generates a fresh UUID, so every envelope carries its own message id.
    w.writeTextElement(Ser, QStringLiteral("messageId"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    // documentFile passes an empty relatesTo, so its envelope carries no relatesTo element.
    if (!relatesTo.isEmpty())
        w.writeTextElement(Ser, QStringLiteral("relatesTo"), relatesTo);
    w.writeEndElement();
    w.writeStartElement(Soap, QStringLiteral("Body"));
    body(w);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

void writeErrors(QXmlStreamWriter& w, const QList<Failure>& failures) {
    // With no failures, no errors element is written at all, and an acknowledgment of success
    // contains only its status.
    if (failures.isEmpty())
        return;
    w.writeStartElement(Ser, QStringLiteral("errors"));
    for (const Failure& f : failures) {
        w.writeStartElement(Ser, QStringLiteral("item"));
        w.writeTextElement(Ser, QStringLiteral("code"), f.code);
        w.writeTextElement(Ser, QStringLiteral("message"), f.message);
        w.writeEndElement();
    }
    w.writeEndElement();
}

QString status(const QList<Failure>& failures) {
    return failures.isEmpty() ? QStringLiteral("success") : QStringLiteral("error");
}

} // namespace

// The Simulator passes the document's ID as relatesTo and stores the result in SYNC_RESPONSE,
// which answer later reads back.
QByteArray acknowledgment(const QString& relatesTo, const QList<Failure>& failures) {
    return envelope(relatesTo, [&](QXmlStreamWriter& w) {
        w.writeStartElement(Ser, QStringLiteral("acknowledgment"));
        w.writeTextElement(Ser, QStringLiteral("status"), status(failures));
        writeErrors(w, failures);
        w.writeEndElement();
    });
}

// Matches elements by local name only and ignores namespaces. Each item start begins a new
// Failure, and later code or message text is appended to the newest one. Text seen before the
// first item is ignored, for example the acknowledgment's status "success".
// <item><code>A</code><message>B</message></item> yields one Failure {A, B}. Reading stops at the
// first XML error and keeps the items gathered so far.
QList<Failure> acknowledgedFailures(const QByteArray& ack) {
    QList<Failure> out;
    QXmlStreamReader r(ack);
    QString element;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            element = r.name().toString();
            if (element == QLatin1String("item"))
                out.append(Failure{});
        } else if (r.isCharacters() && !out.isEmpty() && !r.isWhitespace()) {
            if (element == QLatin1String("code"))
                out.last().code += r.text();
            else if (element == QLatin1String("message"))
                out.last().message += r.text();
        } else if (r.isEndElement()) {
            // Clearing the element name keeps text that follows a closing tag from being
            // attributed to that tag.
            element.clear();
        }
    }
    return out;
}

QByteArray registrationResult(const QString& relatesTo, const QString& emdrId, const QDateTime& registered) {
    return envelope(relatesTo, [&](QXmlStreamWriter& w) {
        w.writeStartElement(Ser, QStringLiteral("registerDocumentResult"));
        w.writeTextElement(Ser, QStringLiteral("status"), QStringLiteral("success"));
        w.writeTextElement(Ser, QStringLiteral("emdrId"), emdrId);
        w.writeTextElement(Ser, QStringLiteral("registrationDateTime"), isoTime(registered));
        w.writeEndElement();
    });
}

// Uses the same element name as a successful registration, and the two differ only in status and
// content.
QByteArray refusalResult(const QString& relatesTo, const QList<Failure>& failures) {
    return envelope(relatesTo, [&](QXmlStreamWriter& w) {
        w.writeStartElement(Ser, QStringLiteral("registerDocumentResult"));
        w.writeTextElement(Ser, QStringLiteral("status"), QStringLiteral("error"));
        writeErrors(w, failures);
        w.writeEndElement();
    });
}

// The document bytes travel as Base64 inside data, so their own encoding and markup pass through
// the envelope unchanged.
QByteArray documentFile(const QString& emdrId, const QByteArray& documentText) {
    return envelope({}, [&](QXmlStreamWriter& w) {
        w.writeStartElement(Ser, QStringLiteral("sendDocumentFileRequest"));
        w.writeTextElement(Ser, QStringLiteral("emdrId"), emdrId);
        w.writeTextElement(Ser, QStringLiteral("status"), QStringLiteral("success"));
        w.writeStartElement(Ser, QStringLiteral("file"));
        w.writeTextElement(Ser, QStringLiteral("mimeType"), QStringLiteral("text/xml"));
        w.writeTextElement(Ser, QStringLiteral("data"), QString::fromLatin1(documentText.toBase64()));
        w.writeEndElement();
        w.writeEndElement();
    });
}

// A standalone HL7 v3 document with no SOAP envelope. Each writeEmptyElement is followed by
// writeAttribute calls, which attach the attributes to that empty element.
QByteArray answerDocument(const QString& emdrId, const QString& documentNumber, const QDateTime& when) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeDefaultNamespace(QStringLiteral("urn:hl7-org:v3"));
    w.writeStartElement(QStringLiteral("ClinicalDocument"));
    w.writeEmptyElement(QStringLiteral("realmCode"));
    w.writeAttribute(QStringLiteral("code"), QStringLiteral("RU"));
    w.writeEmptyElement(QStringLiteral("id"));
    w.writeAttribute(QStringLiteral("root"), QStringLiteral("1.2.643.5.1.13.13.17.1.1"));
    w.writeAttribute(QStringLiteral("extension"), emdrId);
    w.writeTextElement(QStringLiteral("title"), "Ответ на документ № " + documentNumber);
    w.writeEmptyElement(QStringLiteral("effectiveTime"));
    // Local time to the minute, as twelve digits without separators.
    w.writeAttribute(QStringLiteral("value"), when.toString(QStringLiteral("yyyyMMddHHmm")));
    w.writeStartElement(QStringLiteral("component"));
    w.writeStartElement(QStringLiteral("structuredBody"));
    w.writeStartElement(QStringLiteral("component"));
    w.writeStartElement(QStringLiteral("section"));
    w.writeTextElement(QStringLiteral("title"), QStringLiteral("Заключение"));
    w.writeTextElement(QStringLiteral("text"), "Документ № " + documentNumber + " рассмотрен.");
    // writeEndDocument closes the section, both component elements, structuredBody and
    // ClinicalDocument, which are still open here.
    w.writeEndDocument();
    return out;
}

// The document id, status and offset-stamped time become one indented JSON object.
QByteArray vimisAnswer(const QString& emdId, const QString& status, const QDateTime& when) {
    QJsonObject o;
    o.insert(QStringLiteral("documentId"), emdId);
    o.insert(QStringLiteral("status"), status);
    o.insert(QStringLiteral("timestamp"), isoTime(when));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

} // namespace simulator
