#include "exchange/Soap.h"

#include "core/Errors.h"
#include "core/XmlCatalogs.h"
#include "exchange/Register.h"

#include <algorithm>
#include <climits>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>

namespace vesk {

namespace {

const xmlChar* xml(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}

bool startsWithDeclaration(const QByteArray& bytes) {
    const qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    return bytes.mid(start, 5) == "<?xml";
}

int writeToByteArray(void* context, const char* buffer, int len) {
    static_cast<QByteArray*>(context)->append(buffer, len);
    return len;
}

void refuseEntities(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

xmlNodePtr newSerElement(xmlNodePtr parent, const char* localName) {
    return xmlNewDocNode(parent->doc, nullptr, xml(localName), nullptr);
}

// Binds a freshly placed element to the register namespace under the prefix "ser", reusing a
// declaration in scope when it binds the same namespace.
void bindToServiceNamespace(xmlNodePtr node) {
    const QByteArray href = reg::serviceNamespace().toUtf8();
    xmlNsPtr ns = xmlSearchNs(node->doc, node, xml("ser"));
    if (!ns || xmlStrcmp(ns->href, xml(href.constData())) != 0)
        ns = xmlNewNs(node, xml(href.constData()), xml("ser"));
    xmlSetNs(node, ns);
}

} // namespace

XmlDocument XmlDocument::parse(const QByteArray& utf8) {
    XmlDocument d;
    refuseXmlCatalogs();
    if (utf8.size() > INT_MAX)
        return d;
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!ctxt)
        return d;
    // HUGE lifts the size limits, since requests carry documents of tens of megabytes as one
    // Base64 text; it also lifts libxml2's guard against entity expansion, so a document that
    // declares entities is not read at all (SOAP messages carry no DTD).
    ctxt->sax->entityDecl = refuseEntities;
    const int options = XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    d.doc_.reset(
        xmlCtxtReadMemory(ctxt.get(), utf8.constData(), int(utf8.size()), nullptr, "UTF-8", options));
    if (d.doc_ && !ctxt->wellFormed)
        d.doc_.reset();
    d.declaration_ = startsWithDeclaration(utf8);
    d.parsedBytes_ = utf8.size();
    return d;
}

xmlNodePtr XmlDocument::documentElement() const {
    return doc_ ? xmlDocGetRootElement(doc_.get()) : nullptr;
}

QByteArray XmlDocument::toUtf8() const {
    QByteArray out;
    if (!doc_)
        return out;
    // A request of tens of megabytes is written back about as long as it was read, with room for
    // the signatures added: one buffer instead of one copy for every time it would grow.
    out.reserve(parsedBytes_ + qsizetype(64) * 1024);
    const int options = XML_SAVE_AS_XML | (declaration_ ? 0 : XML_SAVE_NO_DECL);
    xmlSaveCtxtPtr ctx = xmlSaveToIO(writeToByteArray, nullptr, &out, "UTF-8", options);
    if (!ctx)
        raise(QStringLiteral("Не удалось сохранить XML-документ!"));
    const long written = xmlSaveDoc(ctx, doc_.get());
    xmlSaveClose(ctx);
    if (written < 0)
        raise(QStringLiteral("Не удалось сохранить XML-документ!"));
    return out;
}

QString qualifiedName(xmlNodePtr node) {
    QString local = QString::fromUtf8(reinterpret_cast<const char*>(node->name));
    if (node->ns && node->ns->prefix)
        return QString::fromUtf8(reinterpret_cast<const char*>(node->ns->prefix)) + QLatin1Char(':') + local;
    return local;
}

namespace {

// The element's name as the reading rules compare it, upper-cased.
QString comparedName(xmlNodePtr node, bool fullName) {
    QString name = qualifiedName(node);
    if (!fullName) {
        // An undeclared prefix leaves the colon inside the element's own name.
        const qsizetype colon = name.indexOf(QLatin1Char(':'));
        if (colon >= 0)
            name.remove(0, colon + 1);
    }
    return name.toUpper();
}

bool asciiOnly(QByteArrayView text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return uchar(c) < 0x80; });
}

bool asciiOnly(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Both sides ASCII (else `ascii` turns false) and equal but for case.
bool asciiNoCase(QByteArrayView a, QStringView b, bool& ascii) {
    ascii = ascii && asciiOnly(a) && asciiOnly(b);
    return ascii && QLatin1StringView(a).compare(b, Qt::CaseInsensitive) == 0;
}

// The same rule as comparedName() without building strings: the request of every document goes
// through a few dozen of these. Names outside ASCII, which no message of ours carries, take the
// long way.
bool nameMatches(xmlNodePtr node, QStringView wanted, bool fullName) {
    const QByteArrayView local(reinterpret_cast<const char*>(node->name));
    const char* prefix = node->ns ? reinterpret_cast<const char*>(node->ns->prefix) : nullptr;
    bool ascii = true;
    bool same = false;
    if (fullName && prefix) {
        const qsizetype colon = wanted.indexOf(QLatin1Char(':'));
        same = asciiNoCase(QByteArrayView(prefix), wanted.left(colon), ascii) &&
               asciiNoCase(local, wanted.mid(colon + 1), ascii);
    } else if (fullName || prefix) {
        same = asciiNoCase(local, wanted, ascii);
    } else {
        const qsizetype colon = local.indexOf(':');
        same = asciiNoCase(colon < 0 ? local : local.sliced(colon + 1), wanted, ascii);
    }
    if (ascii)
        return same;
    return comparedName(node, fullName) == wanted.toString().toUpper();
}

} // namespace

bool hasLocalName(xmlNodePtr node, const QString& name) {
    return node && node->type == XML_ELEMENT_NODE && nameMatches(node, name, false);
}

QString nodeText(xmlNodePtr node) {
    if (!node)
        return {};
    xmlChar* content = xmlNodeGetContent(node);
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(content)).trimmed();
    xmlFree(content);
    return text;
}

void setNodeText(xmlNodePtr node, const QString& text) {
    xmlNodeSetContent(node, nullptr);
    const QByteArray utf8 = text.toUtf8();
    // AddContent takes the text literally; SetContent would read "&" as an entity reference.
    xmlNodeAddContentLen(node, xml(utf8.constData()), int(utf8.size()));
}

void deleteNode(xmlNodePtr node) {
    if (!node)
        return;
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

xmlNodePtr appendSerElement(xmlNodePtr parent, const char* localName) {
    xmlNodePtr node = xmlAddChild(parent, newSerElement(parent, localName));
    bindToServiceNamespace(node);
    return node;
}

xmlNodePtr insertSerElementAfter(xmlNodePtr parent, xmlNodePtr after, const char* localName) {
    xmlNodePtr node = newSerElement(parent, localName);
    if (after)
        xmlAddNextSibling(after, node);
    else if (parent->children)
        xmlAddPrevSibling(parent->children, node);
    else
        xmlAddChild(parent, node);
    bindToServiceNamespace(node);
    return node;
}

xmlNodePtr serviceChild(xmlNodePtr parent, const char* localName) {
    const QByteArray href = reg::serviceNamespace().toUtf8();
    for (xmlNodePtr c = parent ? parent->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, xml(localName)) == 0 && c->ns &&
            xmlStrcmp(c->ns->href, xml(href.constData())) == 0)
            return c;
    return nullptr;
}

} // namespace vesk

xmlNodePtr SelectNode(xmlNodePtr parent, const QString& name) {
    if (!parent)
        return nullptr;
    const bool fullName = name.contains(QLatin1Char(':'));
    for (xmlNodePtr c = parent->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && vesk::nameMatches(c, name, fullName))
            return c;
    return nullptr;
}

xmlNodePtr CheckFaultAndGetBody(xmlNodePtr documentElement) {
    if (!documentElement)
        vesk::raise(QStringLiteral("Неправильная структура ответа от сервиса!\rОтвет не является XML."));
    xmlNodePtr body = SelectNode(documentElement, QStringLiteral("Body"));
    if (!body)
        vesk::raise(QStringLiteral("Неправильная структура ответа от сервиса!\rНе найдена секция \"Body\""));
    if (xmlNodePtr fault = SelectNode(body, QStringLiteral("Fault"))) {
        if (xmlNodePtr s = SelectNode(fault, QStringLiteral("faultstring")))
            vesk::raise(QStringLiteral("Сервис вернул ошибку!\r\n") + vesk::nodeText(s));
        if (xmlNodePtr t = SelectNode(SelectNode(fault, QStringLiteral("Reason")), QStringLiteral("Text")))
            vesk::raise(QStringLiteral("Сервис вернул ошибку!\r\n") + vesk::nodeText(t));
        vesk::raise(QStringLiteral("Веб-сервис вернул ошибку!"));
    }
    return body;
}

QString EncodeBase64_Stream(QIODevice& stream) {
    return QString::fromLatin1(stream.readAll().toBase64());
}

QByteArray DecodeBase64_UTF8(const QString& text) {
    // Producing systems wrap long Base64 lines; anything else outside the alphabet is an error,
    // since skipping it silently would hand on damaged bytes.
    QByteArray base64 = text.toLatin1();
    base64.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    auto bytes = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        vesk::raise(QStringLiteral("Текст не является корректной строкой Base64."));
    return *bytes;
}
