#pragma once

// Reading and writing the SOAP messages of the register and the regional service node.
// Element names are matched by local name in any letter case; only direct children are
// searched and the first match wins.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <libxml/tree.h>
#include <memory>

namespace vesk {

// A parsed message. The stored bytes are always read as UTF-8, whatever the declaration says,
// and written back as UTF-8 without reformatting.
class XmlDocument {
public:
    XmlDocument() = default;
    // Never fails: bytes that are not well-formed UTF-8 XML give a document without a
    // document element.
    static XmlDocument parse(const QByteArray& utf8);

    xmlDocPtr doc() const { return doc_.get(); }
    // Null when the bytes did not parse.
    xmlNodePtr documentElement() const;
    // The document as UTF-8 bytes; an XML declaration only when the parsed text had one.
    QByteArray toUtf8() const;

private:
    struct Free {
        void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
    };
    std::unique_ptr<xmlDoc, Free> doc_;
    bool declaration_ = false;
    qsizetype parsedBytes_ = 0;
};

// "prefix:local" or "local", as the element was written.
QString qualifiedName(xmlNodePtr node);
// Whether the element's local name equals the name in any letter case.
bool hasLocalName(xmlNodePtr node, const QString& name);
// The element's text content with surrounding white space removed.
QString nodeText(xmlNodePtr node);
// Replaces all children of the element by one text node.
void setNodeText(xmlNodePtr node, const QString& text);
// Unlinks and frees the node; null is ignored.
void deleteNode(xmlNodePtr node);

// A new element "ser:<localName>" in the register service namespace, appended as the last
// child of the parent, or placed right after `after` (as the first child when `after` is null).
xmlNodePtr appendSerElement(xmlNodePtr parent, const char* localName);
xmlNodePtr insertSerElementAfter(xmlNodePtr parent, xmlNodePtr after, const char* localName);
// The first child with the local name (case as written) that belongs to the register service
// namespace.
xmlNodePtr serviceChild(xmlNodePtr parent, const char* localName);

} // namespace vesk

// The first direct child element whose name matches: a name without a colon is compared with
// the children's local names, one with a colon with their full names; letter case is ignored.
xmlNodePtr SelectNode(xmlNodePtr parent, const QString& name);
// The Body of an envelope; raises when there is no envelope, no Body or a Fault in it.
xmlNodePtr CheckFaultAndGetBody(xmlNodePtr documentElement);
// Base64 (one line, "=" padding) of the bytes from the stream's position to its end.
QString EncodeBase64_Stream(QIODevice& stream);
// The bytes a Base64 text encodes (the UTF-8 of a text, for the caller to decode). Line breaks
// and blanks are skipped; any other character outside the alphabet raises.
QByteArray DecodeBase64_UTF8(const QString& text);
