#pragma once

// The parts of an .xlsx file as the template report reads and changes them: the zip package
// (libzip) and its XML parts (libxml2).

#include <QByteArray>
#include <QString>
#include <libxml/tree.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>
#include <zip.h>

namespace vesk::xlsx {

// Why a template cannot be used; the caller words the message around it.
struct OpenFailure {
    QString cause;
};

struct XmlFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlFree>;

extern const char* const MainNs;
extern const char* const RelNs;

// Element tests and attribute access for parts in the spreadsheet namespace.
bool isElement(const xmlNode* n, const char* localName, const char* ns = MainNs);
std::vector<xmlNode*> childElements(xmlNode* parent, const char* localName, const char* ns = MainNs);
xmlNode* firstChild(xmlNode* parent, const char* localName, const char* ns = MainNs);
std::optional<QString> attribute(const xmlNode* n, const char* name, const char* ns = nullptr);
void setAttribute(xmlNode* n, const char* name, const QString& value);
void removeAttribute(xmlNode* n, const char* name);
QString textOf(const xmlNode* n);
// Replaces the node's content by one text node (escaped when written).
void setText(xmlNode* n, const QString& text);
// A copied node, once in its place, uses the namespaces declared above it instead of
// declaring them again.
void dropRedundantNamespaces(xmlNode* n);
// A new element in the parent's namespace, appended to it.
xmlNode* appendElement(xmlNode* parent, const char* localName);

// The template file opened for reading; the filled copy is written from it with the parts that
// were replaced or removed.
class Package {
public:
    explicit Package(const QString& path);
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    bool contains(const QString& part) const;
    // The bytes of a part (a replaced part's new bytes); nothing when it is missing.
    std::optional<QByteArray> read(const QString& part) const;
    XmlDocPtr parse(const QString& part) const;
    void replace(const QString& part, const QByteArray& bytes);
    void replace(const QString& part, xmlDoc* doc);
    void remove(const QString& part);

    // Writes the package to a new file; the file is removed again when writing fails.
    void write(const QString& outPath) const;

private:
    std::optional<zip_int64_t> locate(const QString& part) const;
    zip_t* zip_ = nullptr;
    std::map<QString, QByteArray> replaced_;
    std::set<QString> removed_;
};

// A relationship target resolved against the folder of the part that names it ("xl/" for
// "xl/workbook.xml"); an absolute target ("/xl/styles.xml") stands as it is.
QString resolveTarget(const QString& sourcePart, const QString& target);
// The relationships part of a part: "xl/_rels/workbook.xml.rels" for "xl/workbook.xml".
QString relsPartOf(const QString& part);

} // namespace vesk::xlsx
