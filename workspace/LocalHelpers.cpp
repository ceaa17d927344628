/*
 * Reads SOAP answers with libxml2: SelectNode finds a child element by name, CheckFaultAndGetBody
 * goes from the root to Body and raises the fault's text when Body holds a Fault, and
 * DecodeBase64_UTF8 turns a Base64 text into bytes.
 */
#include "workspace/LocalHelpers.h"

#include "core/Errors.h"

#include <libxml/tree.h>

namespace vesk::ws {

namespace {

QString nodeName(const xmlNode* n) {
    QString name = QString::fromUtf8(reinterpret_cast<const char*>(n->name));
    // Example: Body in a namespace with prefix soap is named "soap:Body"; without a prefix it
    // stays "Body".
    if (n->ns && n->ns->prefix)
        name = QString::fromUtf8(reinterpret_cast<const char*>(n->ns->prefix)) + QLatin1Char(':') + name;
    return name;
}

QString textOf(xmlNode* n) {
    // The text of the node and all its descendants, in a buffer owned here and freed after
    // copying.
    xmlChar* s = xmlNodeGetContent(n);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(s));
    xmlFree(s);
    return text;
}

} // namespace

xmlNode* SelectNode(xmlNode* parent, const QString& name) {
    // A null parent gives null, so nested lookups such as Reason then Text give null when the
    // outer element is missing.
    if (!parent)
        return nullptr;
    const bool qualified = name.contains(QLatin1Char(':'));
    for (xmlNode* c = parent->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        QString n = nodeName(c);
        if (!qualified && n.contains(QLatin1Char(':')))
            n = n.mid(n.indexOf(QLatin1Char(':')) + 1);
        if (n.toUpper() == name.toUpper())
            return c;
    }
    return nullptr;
}

xmlNode* CheckFaultAndGetBody(xmlNode* root) {
    if (!root)
        raise(QStringLiteral("Неправильная структура ответа от сервиса!\rОтвет не является XML."));
    xmlNode* body = SelectNode(root, QStringLiteral("Body"));
    if (!body)
        raise(QStringLiteral("Неправильная структура ответа от сервиса!\rНе найдена секция \"Body\""));
    if (xmlNode* fault = SelectNode(body, QStringLiteral("Fault"))) {
        if (xmlNode* s = SelectNode(fault, QStringLiteral("faultstring")))
            raise(QStringLiteral("Сервис вернул ошибку!\r\n") + textOf(s));
        // Tried after faultstring: a Fault with only Reason/Text is reported by that text.
        if (xmlNode* t = SelectNode(SelectNode(fault, QStringLiteral("Reason")), QStringLiteral("Text")))
            raise(QStringLiteral("Сервис вернул ошибку!\r\n") + textOf(t));
        raise(QStringLiteral("Веб-сервис вернул ошибку!"));
    }
    return body;
}

QByteArray DecodeBase64_UTF8(const QByteArray& base64) {
    auto r = QByteArray::fromBase64Encoding(base64.simplified().replace(' ', QByteArray()),
                                            QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        raise(QStringLiteral("Текст связанного ЭМД не является корректной строкой Base64."));
    return *r;
}

} // namespace vesk::ws
