/*
 * Reads a written workbook back into plain structures that tests can assert on, and writes zip
 * files from lists of parts. libzip supplies the raw bytes of a part, `Doc` parses them with
 * libxml2, and the small helpers walk direct child elements and read attributes and text.
 * `readBook` reads the shared strings before the sheet, so that cells of type "s" can be resolved
 * while the sheet is walked. `readCsv` turns a CSV file into rows of fields, which is how the
 * results LibreOffice converts are checked.
 */
#include "tests/reports/XlsxRead.h"

#include <QFile>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zip.h>

namespace vesk::test {

namespace {

// Returns only the direct children that are elements with exactly this name, in document order. A
// null parent gives an empty list, so lookups can be chained through parts or elements that are
// absent.
QList<xmlNode*> elements(xmlNode* parent, const char* name) {
    QList<xmlNode*> out;
    for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && !qstrcmp(reinterpret_cast<const char*>(c->name), name))
            out << c;
    return out;
}

// Takes the first match, or null when there is none. This lets calls such as attr(element(...),
// ...) fall through to an empty string.
xmlNode* element(xmlNode* parent, const char* name) {
    const auto all = elements(parent, name);
    return all.isEmpty() ? nullptr : all.first();
}

// An absent attribute makes xmlGetProp return null, which becomes an empty QString. The libxml
// copy is freed once it has been turned into a QString.
QString attr(xmlNode* n, const char* name) {
    if (!n)
        return {};
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    QString s = QString::fromUtf8(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

QString text(xmlNode* n) {
    if (!n)
        return {};
    // xmlNodeGetContent joins the text of all descendants, so a `v` or `f` element gives its full
    // value.
    xmlChar* v = xmlNodeGetContent(n);
    QString s = QString::fromUtf8(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

// Text of a string item without its phonetic runs.
QString itemText(xmlNode* item) {
    // Reads only the direct `t` and the `t` of each `r` run, so other children such as phonetic
    // runs are left out. A plain item has just `t`, and a rich one has only runs.
    QString s = text(element(item, "t"));
    for (xmlNode* r : elements(item, "r"))
        s += text(element(r, "t"));
    return s;
}

// Owns the parsed document. Empty or unparsable bytes leave `d` null, so `root()` is null and
// every later lookup yields empty results instead of failing.
struct Doc {
    xmlDoc* d = nullptr;
    explicit Doc(const QByteArray& bytes)
        : d(xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, 0)) {}
    ~Doc() { xmlFreeDoc(d); }
    xmlNode* root() const { return d ? xmlDocGetRootElement(d) : nullptr; }
};

// Reads the leading letters as a base-26 number and stops at the first digit. For example, "AB12"
// gives 1*26 + 2 = 28.
int colOf(const QString& ref) {
    int col = 0;
    for (QChar c : ref) {
        if (!c.isLetter())
            break;
        col = col * 26 + (c.unicode() - 'A' + 1);
    }
    return col;
}

} // namespace

// Removes the old file first, because ZIP_EXCL makes zip_open fail on an existing file. In this
// void helper, a failed ASSERT returns at once.
void writeZip(const QString& path, const QList<std::pair<QString, QByteArray>>& parts) {
    QFile::remove(path);
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, bytes] : parts) {
        // The buffers are not copied, because freep is 0. libzip reads them when zip_close runs,
        // which happens while `parts` is still alive.
        zip_source_t* s = zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        ASSERT_GE(zip_file_add(z, name.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

// Lists the entry names in archive order. A file that libzip cannot open gives an empty list.
QStringList zipParts(const QString& path) {
    QStringList out;
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        out << QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), 0));
    zip_close(z);
    return out;
}

// A missing archive or part gives an empty array, which `Doc` turns into a null root.
QByteArray zipPart(const QString& path, const QString& part) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return {};
    QByteArray out;
    if (zip_file_t* f = zip_fopen(z, part.toUtf8().constData(), 0)) {
        // Reads the part in 8192-byte chunks until zip_fread returns 0 at the end, or a negative
        // value on error.
        char buf[8192];
        for (zip_int64_t n; (n = zip_fread(f, buf, sizeof buf)) > 0;)
            out.append(buf, qsizetype(n));
        zip_fclose(f);
    }
    zip_close(z);
    return out;
}

// Requires strict ascent, so a repeated row or column number fails just like a backward one. For
// example, rows 1,2,2 fail.
bool Sheet::ordered() const {
    for (qsizetype i = 1; i < rows.size(); ++i)
        if (rows[i] <= rows[i - 1])
            return false;
    for (const QList<int>& cols : columns)
        for (qsizetype i = 1; i < cols.size(); ++i)
            if (cols[i] <= cols[i - 1])
                return false;
    return true;
}

// Looks up the style's xf, reads its borderId, and uses that to index the borders. An unknown
// style or border index gives a default Border, whose thin() is false.
Border Book::borderOf(int style) const {
    return borders.value(xfAttr(style, "borderId").toInt());
}

Book readBook(const QString& path, const QString& sheetPart) {
    Book b;
    // Reads the shared strings first, so that the sheet loop below can replace each "s" cell's
    // index with its text.
    const Doc sst(zipPart(path, "xl/sharedStrings.xml"));
    for (xmlNode* si : elements(sst.root(), "si"))
        b.sharedStrings << itemText(si);
    // Stays empty when the attribute is absent, so tests can tell a missing count apart from "0".
    b.sstCount = attr(sst.root(), "count");

    const Doc styles(zipPart(path, "xl/styles.xml"));
    // Copies every attribute of each cellXfs entry, so a cell's style number indexes this list
    // directly.
    for (xmlNode* xf : elements(element(styles.root(), "cellXfs"), "xf")) {
        QMap<QString, QString> a;
        for (xmlAttr* p = xf->properties; p; p = p->next)
            a[QString::fromUtf8(reinterpret_cast<const char*>(p->name))] =
                attr(xf, reinterpret_cast<const char*>(p->name));
        b.xfs << a;
    }
    for (xmlNode* border : elements(element(styles.root(), "borders"), "border"))
        b.borders << Border{attr(element(border, "left"), "style"), attr(element(border, "right"), "style"),
                            attr(element(border, "top"), "style"), attr(element(border, "bottom"), "style")};

    const Doc wb(zipPart(path, "xl/workbook.xml"));
    for (xmlNode* n : elements(element(wb.root(), "definedNames"), "definedName"))
        b.definedNames[attr(n, "name")] = text(n);
    b.calcPr = attr(element(wb.root(), "calcPr"), "fullCalcOnLoad");

    const Doc sheet(zipPart(path, sheetPart));
    Sheet& s = b.sheet;
    s.dimension = attr(element(sheet.root(), "dimension"), "ref");
    for (xmlNode* row : elements(element(sheet.root(), "sheetData"), "row")) {
        s.rows << attr(row, "r").toInt();
        // rowStyles is keyed by the row number as text, while rowHeights below uses an int key.
        if (attr(row, "customFormat") == "1")
            s.rowStyles[attr(row, "r")] = attr(row, "s");
        if (attr(row, "customHeight") == "1")
            s.rowHeights[attr(row, "r").toInt()] = attr(row, "ht").toDouble();
        QList<int> cols;
        for (xmlNode* c : elements(row, "c")) {
            const QString ref = attr(c, "r");
            cols << colOf(ref);
            // A missing `t` attribute means a number, so the type defaults to "n".
            Cell cell{attr(c, "t").isEmpty() ? "n" : attr(c, "t"), text(element(c, "v")),
                      text(element(c, "f")), attr(c, "s").toInt()};
            // For a shared string, `v` holds an index into sharedStrings. An index out of range
            // gives empty text.
            if (cell.type == "s")
                cell.text = b.sharedStrings.value(cell.text.toInt());
            else if (cell.type == "inlineStr")
                cell.text = itemText(element(c, "is"));
            // A repeated address overwrites the earlier cell in the map, but `cols` keeps both, so
            // ordered() still detects the repeat.
            s.cells[ref] = cell;
        }
        s.columns << cols;
    }
    for (xmlNode* m : elements(element(sheet.root(), "mergeCells"), "mergeCell"))
        s.merges << attr(m, "ref");
    // conditionalFormatting elements sit directly under the worksheet root, unlike the wrapped
    // lists around them.
    for (xmlNode* cf : elements(sheet.root(), "conditionalFormatting"))
        s.conditional << attr(cf, "sqref");
    for (xmlNode* dv : elements(element(sheet.root(), "dataValidations"), "dataValidation"))
        s.validated << attr(dv, "sqref");
    for (xmlNode* h : elements(element(sheet.root(), "hyperlinks"), "hyperlink"))
        s.hyperlinks << attr(h, "ref");
    return b;
}

// Parses the file character by character with one `quoted` flag. Commas and newlines end fields
// only outside quotes, and "\r" outside quotes is dropped, so CRLF and LF files give the same
// rows.
QList<QStringList> readCsv(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString all = QString::fromUtf8(f.readAll());
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QChar c = all[i];
        if (quoted) {
            // Inside quotes, a doubled quote stands for one literal quote. For example, "b""c"
            // gives b"c.
            if (c == '"' && i + 1 < all.size() && all[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row << field;
            field.clear();
        } else if (c == '\n') {
            // A newline ends both the field and the row. Newlines inside quotes were already kept
            // as text by the branch above.
            row << field;
            rows << row;
            row.clear();
            field.clear();
        } else if (c != '\r') {
            field += c;
        }
    }
    // Adds a last line that has no trailing newline. A file ending in a newline adds no empty row.
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    return rows;
}

} // namespace vesk::test
