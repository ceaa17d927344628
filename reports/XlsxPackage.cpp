/*
 * Opens an .xlsx template as a read-only libzip archive and keeps every change in two overlays:
 * replaced_ holds the new bytes per part and removed_ the parts to leave out. contains, read and
 * parse check removed_ first, then replaced_, then the archive, so later reads see a change at
 * once. write copies the archive's entries in their order into a new file, taking a replacement's
 * bytes or skipping a removed part, and then appends replaced parts the archive lacked. The free
 * functions wrap libxml2 node access in the spreadsheet namespace and the path arithmetic for
 * relationship targets.
 */
#include "reports/XlsxPackage.h"

#include "core/Errors.h"
#include "core/XmlCatalogs.h"

#include <QDir>
#include <QFile>
#include <libxml/parser.h>

namespace vesk::xlsx {

const char* const MainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const RelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

namespace {

const xmlChar* x(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}

QString fromXml(const xmlChar* s) {
    return QString::fromUtf8(reinterpret_cast<const char*>(s));
}

QString zipMessage(zip_error_t* error) {
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

// libzip words the code. For a file that is not a zip and for a damaged one, a sentence is put in
// front of that text.
QString openCause(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    QString text = zipMessage(&error);
    zip_error_fini(&error);
    switch (code) {
    case ZIP_ER_NOZIP:
        return QStringLiteral("Файл не является книгой Excel (.xlsx): ") + text;
    case ZIP_ER_INCONS:
        return QStringLiteral("Файл книги поврежден: ") + text;
    default:
        return text;
    }
}

} // namespace

// A null ns asks for an element without any namespace, not for an element in any namespace.
bool isElement(const xmlNode* n, const char* localName, const char* ns) {
    return n && n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, x(localName)) &&
           (ns ? n->ns && xmlStrEqual(n->ns->href, x(ns)) : !n->ns);
}

std::vector<xmlNode*> childElements(xmlNode* parent, const char* localName, const char* ns) {
    std::vector<xmlNode*> out;
    for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
        if (isElement(c, localName, ns))
            out.push_back(c);
    return out;
}

xmlNode* firstChild(xmlNode* parent, const char* localName, const char* ns) {
    for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
        if (isElement(c, localName, ns))
            return c;
    return nullptr;
}

// Without ns, only an attribute with no namespace matches. The string libxml2 allocates is freed
// after it is copied.
std::optional<QString> attribute(const xmlNode* n, const char* name, const char* ns) {
    xmlChar* v = ns ? xmlGetNsProp(n, x(name), x(ns)) : xmlGetNoNsProp(n, x(name));
    if (!v)
        return std::nullopt;
    QString s = fromXml(v);
    xmlFree(v);
    return s;
}

void setAttribute(xmlNode* n, const char* name, const QString& value) {
    xmlSetProp(n, x(name), x(value.toUtf8().constData()));
}

void removeAttribute(xmlNode* n, const char* name) {
    // xmlHasNsProp is asked with a null namespace, so only an attribute without a namespace is
    // removed.
    if (xmlAttr* a = xmlHasNsProp(n, x(name), nullptr))
        xmlRemoveProp(a);
}

QString textOf(const xmlNode* n) {
    // An element's content is the text of all its descendants joined together.
    xmlChar* v = xmlNodeGetContent(n);
    QString s = fromXml(v);
    xmlFree(v);
    return s;
}

void setText(xmlNode* n, const QString& text) {
    // Clearing first removes the old children. The new text node takes the whole UTF-8 length.
    xmlNodeSetContent(n, nullptr);
    const QByteArray utf8 = text.toUtf8();
    xmlAddChild(n, xmlNewDocTextLen(n->doc, x(utf8.constData()), int(utf8.size())));
}

namespace {

// Points the node, its attributes and its descendants from one declaration to another.
void replaceNs(xmlNode* n, xmlNs* from, xmlNs* to, bool siblings = false) {
    // The first call changes only n. Its children are walked with siblings set, so the recursion
    // reaches every descendant but never n's own siblings.
    for (; n; n = siblings ? n->next : nullptr) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        if (n->ns == from)
            n->ns = to;
        for (xmlAttr* a = n->properties; a; a = a->next)
            if (a->ns == from)
                a->ns = to;
        replaceNs(n->children, from, to, true);
    }
}

} // namespace

void dropRedundantNamespaces(xmlNode* n) {
    // A node without a parent has nothing above it to take over its declarations, so it is left as
    // it is.
    if (!n || n->type != XML_ELEMENT_NODE || !n->parent)
        return;
    xmlNs** link = &n->nsDef;
    while (xmlNs* def = *link) {
        // A declaration is dropped only when one with the same href and the same prefix is in
        // scope above. With a different prefix, the node's prefixed names would read differently,
        // so such a declaration stays.
        xmlNs* outer = xmlSearchNsByHref(n->doc, n->parent, def->href);
        if (!outer || !xmlStrEqual(outer->prefix, def->prefix)) {
            link = &def->next;
            continue;
        }
        // The uses are moved to the outer declaration before def is freed. link points at the
        // pointer that holds def, so unlinking keeps the rest of the list.
        replaceNs(n, def, outer);
        *link = def->next;
        def->next = nullptr;
        xmlFreeNs(def);
    }
    for (xmlNode* c = n->children; c; c = c->next)
        dropRedundantNamespaces(c);
}

xmlNode* appendElement(xmlNode* parent, const char* localName) {
    return xmlNewChild(parent, parent->ns, x(localName), nullptr);
}

Package::Package(const QString& path) {
    int code = 0;
    // The template is only read; a failing open throws with the message for the libzip code.
    zip_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!zip_)
        throw OpenFailure{openCause(code)};
}

Package::~Package() {
    // zip_discard closes without writing, because the archive is never changed in place.
    zip_discard(zip_);
}

std::optional<zip_int64_t> Package::locate(const QString& part) const {
    // Part names are compared without regard to case.
    const zip_int64_t i = zip_name_locate(zip_, part.toUtf8().constData(), ZIP_FL_NOCASE);
    if (i < 0)
        return std::nullopt;
    return i;
}

bool Package::contains(const QString& part) const {
    // A removed part hides both its replacement and the original.
    if (removed_.count(part))
        return false;
    return replaced_.count(part) || locate(part);
}

std::optional<QByteArray> Package::read(const QString& part) const {
    if (removed_.count(part))
        return std::nullopt;
    if (const auto it = replaced_.find(part); it != replaced_.end())
        return it->second;
    const auto index = locate(part);
    if (!index)
        return std::nullopt;
    zip_stat_t st;
    // A part is read by its index in 64 KiB pieces. A failed open or stat throws, with the file's
    // error if it opened and the archive's otherwise.
    zip_file_t* f = zip_fopen_index(zip_, zip_uint64_t(*index), 0);
    if (!f || zip_stat_index(zip_, zip_uint64_t(*index), 0, &st) != 0) {
        const QString cause = zipMessage(f ? zip_file_get_error(f) : zip_get_error(zip_));
        if (f)
            zip_fclose(f);
        throw OpenFailure{QStringLiteral("Не читается раздел книги %1: %2").arg(part, cause)};
    }
    QByteArray out;
    char buf[64 * 1024];
    zip_int64_t n = 0;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0)
        out.append(buf, qsizetype(n));
    const QString cause = n < 0 ? zipMessage(zip_file_get_error(f)) : QString();
    zip_fclose(f);
    // A negative zip_fread ends the loop, and its error text is taken before the file is closed.
    if (n < 0)
        throw OpenFailure{QStringLiteral("Не читается раздел книги %1: %2").arg(part, cause)};
    return out;
}

XmlDocPtr Package::parse(const QString& part) const {
    const auto bytes = read(part);
    if (!bytes)
        throw OpenFailure{QStringLiteral("В книге нет раздела %1.").arg(part)};
    // External catalogs are refused and XML_PARSE_NONET keeps the parser off the network.
    // libxml2's messages are muted, and a failure becomes an OpenFailure.
    vesk::refuseXmlCatalogs();
    xmlDoc* d = xmlReadMemory(bytes->constData(), int(bytes->size()), nullptr, nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // A document without a root element counts as damaged too.
    if (!d || !xmlDocGetRootElement(d)) {
        xmlFreeDoc(d);
        throw OpenFailure{QStringLiteral("Раздел книги %1 поврежден.").arg(part)};
    }
    return XmlDocPtr(d);
}

void Package::replace(const QString& part, const QByteArray& bytes) {
    // Replacing a removed part brings it back.
    removed_.erase(part);
    replaced_[part] = bytes;
}

void Package::replace(const QString& part, xmlDoc* doc) {
    xmlChar* mem = nullptr;
    int size = 0;
    // The document is serialised as UTF-8; the buffer libxml2 allocated is freed once it is copied
    // into the QByteArray.
    xmlDocDumpMemoryEnc(doc, &mem, &size, "UTF-8");
    replace(part, QByteArray(reinterpret_cast<const char*>(mem), size));
    xmlFree(mem);
}

void Package::remove(const QString& part) {
    replaced_.erase(part);
    removed_.insert(part);
}

void Package::write(const QString& outPath) const {
    const QByteArray name = QFile::encodeName(outPath);
    int code = 0;
    // ZIP_EXCL makes the open fail when the file already exists, so an existing file is never
    // overwritten.
    zip_t* out = zip_open(name.constData(), ZIP_CREATE | ZIP_EXCL, &code);
    // Discards the unfinished archive and deletes the file before raising.
    auto fail = [&](const QString& cause) {
        if (out)
            zip_discard(out);
        QFile::remove(outPath);
        raise(QStringLiteral("Не удалось записать файл \"%1\":\r\n%2")
                  .arg(QDir::toNativeSeparators(outPath), cause));
    };
    if (!out)
        fail(openCause(code));
    // The parts keep their order; the replaced ones take the place of the originals.
    std::set<QString> written;
    const zip_int64_t count = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* entry = zip_get_name(zip_, zip_uint64_t(i), 0);
        if (!entry)
            continue;
        QString part = QString::fromUtf8(entry);
        // Replacements are matched to entries without regard to case, as locate does. The key's
        // spelling then finds the bytes, while the entry keeps its original name.
        for (const auto& [key, bytes] : replaced_)
            if (key.compare(part, Qt::CaseInsensitive) == 0)
                part = key;
        bool gone = false;
        for (const QString& r : removed_)
            gone = gone || r.compare(part, Qt::CaseInsensitive) == 0;
        if (gone)
            continue;
        zip_source_t* src = nullptr;
        if (const auto it = replaced_.find(part); it != replaced_.end())
            src = zip_source_buffer(out, it->second.constData(), zip_uint64_t(it->second.size()), 0);
        else
            src = zip_source_zip(out, zip_, zip_uint64_t(i), 0, 0, -1);
        if (!src || zip_file_add(out, entry, src, ZIP_FL_ENC_UTF_8) < 0) {
            if (src)
                zip_source_free(src);
            fail(zipMessage(zip_get_error(out)));
        }
        written.insert(part);
    }
    // Replaced parts the template lacked are added after all existing entries, under their own
    // names.
    for (const auto& [part, bytes] : replaced_) {
        if (written.count(part))
            continue;
        zip_source_t* src = zip_source_buffer(out, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!src || zip_file_add(out, part.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
            if (src)
                zip_source_free(src);
            fail(zipMessage(zip_get_error(out)));
        }
    }
    if (zip_close(out) != 0)
        fail(zipMessage(zip_get_error(out)));
}

QString resolveTarget(const QString& sourcePart, const QString& target) {
    // A leading '/' marks a target from the package root: "/xl/styles.xml" gives "xl/styles.xml".
    if (target.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(target.mid(1));
    const qsizetype slash = sourcePart.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : sourcePart.left(slash + 1);
    // cleanPath folds "..": "../media/a.png" named from "xl/drawings/d.xml" gives
    // "xl/media/a.png".
    return QDir::cleanPath(folder + target);
}

QString relsPartOf(const QString& part) {
    // For a part without '/', slash is -1, so the folder is empty; the empty part "" gives the
    // package's "_rels/.rels".
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

} // namespace vesk::xlsx
