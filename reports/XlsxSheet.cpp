/*
 * Edits one worksheet's XML in place through libxml2. The constructor checks the root, then gives
 * every row and cell an explicit, strictly increasing address and records each row node in rows_
 * by number; every later method walks or looks up rows through that map, so it must stay in step
 * with the document. replaceText turns matching shared-string cells into inline strings and sets
 * released_. repeatRow moves the rows below, shifts formulas, merges and range lists, then clones
 * the template row and shifts each copy's relative references by its distance. repeatRow does not
 * expand shared formulas itself; expandSharedFormulas does that.
 */
#include "reports/XlsxSheet.h"

#include "reports/XlsxRefs.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace vesk::xlsx {

namespace {

// The limit on a cell's text, in UTF-16 units; cellText truncates to it.
constexpr int MaxCellText = 32767;

// Casts a C string literal to libxml's xmlChar pointer for element names.
const xmlChar* x(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}

// Gives the fallback when the attribute is absent or not a whole number, e.g. "12a" or "".
int toInt(const std::optional<QString>& s, int fallback) {
    bool ok = false;
    const int v = s ? s->toInt(&ok) : 0;
    return ok ? v : fallback;
}

// Only "1" and "true" count; an absent attribute, "0" or "false" gives false.
bool isTrue(const std::optional<QString>& s) {
    return s && (*s == QLatin1String("1") || *s == QLatin1String("true"));
}

// The column from the cell's r attribute, or 0 when it is missing or unparsable; after normalise
// every cell has one.
int colOf(const xmlNode* cell) {
    const auto ref = parseCellRef(attribute(cell, "r").value_or(QString()));
    return ref ? ref->col : 0;
}

void removeChildren(xmlNode* n, std::initializer_list<const char*> names) {
    for (const char* name : names)
        for (xmlNode* c : childElements(n, name)) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        }
}

} // namespace

// Only direct t children and the t elements inside r runs are joined; any other child, such as a
// phonetic run, is skipped, and a null item gives an empty text.
QString plainText(xmlNode* item) {
    QString text;
    for (xmlNode* c = item ? item->children : nullptr; c; c = c->next) {
        if (isElement(c, "t"))
            text += textOf(c);
        else if (isElement(c, "r"))
            for (xmlNode* t : childElements(c, "t"))
                text += textOf(t);
    }
    return text;
}

namespace {

// Clears any formula, value or inline string, marks the cell inlineStr and writes the text with
// xml:space="preserve", so leading and trailing blanks survive.
void setInlineText(xmlNode* cell, const QString& text) {
    removeChildren(cell, {"f", "v", "is"});
    setAttribute(cell, "t", QStringLiteral("inlineStr"));
    xmlNode* is = xmlNewDocNode(cell->doc, cell->ns, x("is"), nullptr);
    // The new is element goes ahead of any children that remain rather than after them.
    if (cell->children)
        xmlAddPrevSibling(cell->children, is);
    else
        xmlAddChild(cell, is);
    xmlNode* t = appendElement(is, "t");
    xmlNodeSetSpacePreserve(t, 1);
    setText(t, text);
}

// The whole range moves with the inserted rows, except that a range on the repeated row alone
// grows over its copies, as a copied row takes its formatting rules along.
QString moveRanges(const QString& sqref, int row, int copies, bool growOnRow) {
    QStringList out;
    for (const QString& range : sqref.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList ends = range.split(QLatin1Char(':'));
        const auto a = parseCellRef(ends.first());
        const auto b = parseCellRef(ends.last());
        // Example: row 5, copies 3, "B5:D5" becomes "B5:D8"; a single cell "B5" has first and last
        // end equal and becomes "B5:B8". Other ranges shift from row + 1, so only their parts
        // below the template row move.
        if (growOnRow && a && b && ends.size() <= 2 && a->row == row && b->row == row)
            out << cellName(a->col, row) + QLatin1Char(':') + cellName(b->col, row + copies);
        else
            out << shiftRanges(range, row + 1, copies);
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

QString cellText(const QString& input) {
    QString text = input;
    if (text.size() > MaxCellText)
        text.truncate(text[MaxCellText - 1].isHighSurrogate() ? MaxCellText - 1 : MaxCellText);
    // A text that looks like an escape keeps its underscore escaped.
    static const QRegularExpression escapeLike(QStringLiteral("_(x[0-9A-Fa-f]{4}_)"));
    // A literal "_x0041_" becomes "_x005F_x0041_", so a reader does not decode it as an escape.
    text.replace(escapeLike, QStringLiteral("_x005F_\\1"));
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Control characters other than tab and newline, and U+FFFE and U+FFFF, become escapes,
        // e.g. a carriage return becomes "_x000D_".
        if ((u < 0x20 && u != u'\t' && u != u'\n') || u == 0xFFFE || u == 0xFFFF)
            out += QStringLiteral("_x") +
                   QString::number(u, 16).toUpper().rightJustified(4, QLatin1Char('0')) + QLatin1Char('_');
        else
            out += c;
    }
    return out;
}

Sheet::Sheet(xmlDoc* doc, QString name, const QStringList& sharedStrings)
    : doc_(doc), name_(std::move(name)), shared_(sharedStrings) {
    sheetData_ = firstChild(xmlDocGetRootElement(doc_), "sheetData");
    // Throws OpenFailure when the root is not a worksheet or has no sheetData.
    if (!isElement(xmlDocGetRootElement(doc_), "worksheet") || !sheetData_)
        throw OpenFailure{QStringLiteral("Первый лист книги не является листом с ячейками.")};
    normalise();
}

// Rows and cells may leave out their addresses; every one gets it written out.
void Sheet::normalise() {
    int prevRow = 0;
    for (xmlNode* row : childElements(sheetData_, "row")) {
        int r = toInt(attribute(row, "r"), 0);
        // A missing, non-numeric, non-increasing or too large row number becomes the previous one
        // plus one, e.g. r="3", none, "2" gives 3, 4, 5.
        if (r <= prevRow || r > MaxRow)
            r = prevRow + 1;
        setAttribute(row, "r", QString::number(r));
        rows_[r] = row;
        prevRow = r;
        int prevCol = 0;
        for (xmlNode* c : childElements(row, "c")) {
            int col = colOf(c);
            // Cells follow the same rule by column, so cells with no address on row 4 become A4,
            // B4, C4.
            if (col <= prevCol)
                col = prevCol + 1;
            setAttribute(c, "r", cellName(col, r));
            prevCol = col;
        }
    }
}

bool Sheet::replaceText(const QString& name, const QString& value) {
    if (name.isEmpty())
        return false;
    // Both texts go through cellText, so the name is matched and the value written in the escaped
    // form cells hold.
    const QString rawName = cellText(name);
    const QString rawValue = cellText(value);
    bool sharedChanged = false;
    for (const auto& [r, row] : rows_)
        for (xmlNode* c : childElements(row, "c")) {
            const QString type = attribute(c, "t").value_or(QString());
            QString text;
            if (type == QLatin1String("s"))
                text = shared_.value(textOf(firstChild(c, "v")).trimmed().toInt(), QString());
            else if (type == QLatin1String("inlineStr"))
                text = plainText(firstChild(c, "is"));
            else
                continue;
            if (!text.contains(rawName, Qt::CaseInsensitive))
                continue;
            // Every occurrence is replaced; the cell gets its own inline text, so the shared table
            // entry and any other cell using it keep the old text.
            setInlineText(c, text.replace(rawName, rawValue, Qt::CaseInsensitive));
            // released_ is only ever set, so it stays true across calls, while the return value
            // covers this call only.
            if (type == QLatin1String("s"))
                sharedChanged = released_ = true;
        }
    return sharedChanged;
}

void Sheet::expandSharedFormulas() {
    struct Master {
        QString text;
        int row, col;
    };
    // A master is the first formula of a group that has a ref attribute and text; a later one with
    // the same si is ignored by emplace.
    std::map<QString, Master> masters;
    std::vector<std::pair<xmlNode*, xmlNode*>> shared; // cell, formula
    for (const auto& [r, row] : rows_)
        for (xmlNode* c : childElements(row, "c"))
            if (xmlNode* f = firstChild(c, "f"); f && attribute(f, "t") == QStringLiteral("shared")) {
                shared.emplace_back(c, f);
                const QString text = textOf(f);
                if (attribute(f, "ref") && !text.isEmpty())
                    masters.emplace(attribute(f, "si").value_or(QString()), Master{text, r, colOf(c)});
            }
    // Runs after all masters are known, since a member can come before its master in row order. A
    // member whose group has no master is left unchanged.
    for (const auto& [c, f] : shared) {
        const auto it = masters.find(attribute(f, "si").value_or(QString()));
        if (it == masters.end())
            continue;
        const auto here = parseCellRef(attribute(c, "r").value_or(QString()));
        const Master& m = it->second;
        // Example: master C2 "A2+B2", member C5: dRow 3, dCol 0 gives "A5+B5"; absolute references
        // stay.
        if (here->row != m.row || here->col != m.col)
            setText(f,
                    shiftFormula(m.text, Shift{0, 0, here->row - m.row, here->col - m.col}, {name_, true}));
        // The master keeps its text and, like every expanded member, loses t, si and ref.
        for (const char* a : {"t", "si", "ref"})
            removeAttribute(f, a);
    }
}

void Sheet::shiftFormulas(const Shift& shift, const Target& target,
                          const std::function<bool(xmlNode*)>& inRow) {
    // With inRow set, only rows it accepts are touched; otherwise every row.
    for (const auto& [r, row] : rows_) {
        if (inRow && !inRow(row))
            continue;
        for (xmlNode* c : childElements(row, "c"))
            for (xmlNode* f : childElements(c, "f")) {
                const QString text = textOf(f);
                if (!text.isEmpty())
                    setText(f, shiftFormula(text, shift, target));
                // A ref attribute, the range of an array or shared formula, moves like a formula.
                if (const auto ref = attribute(f, "ref"))
                    setAttribute(f, "ref", shiftFormula(*ref, shift, target));
            }
    }
}

xmlNode* Sheet::rowElement(int row, bool create) {
    if (const auto it = rows_.find(row); it != rows_.end())
        return it->second;
    if (!create)
        return nullptr;
    xmlNode* node = xmlNewDocNode(doc_, sheetData_->ns, x("row"), nullptr);
    setAttribute(node, "r", QString::number(row));
    // A new row goes before the next higher-numbered row, or last, so document order matches rows_
    // order; with create false a missing row gives null.
    if (const auto after = rows_.upper_bound(row); after != rows_.end())
        xmlAddPrevSibling(after->second, node);
    else
        xmlAddChild(sheetData_, node);
    rows_[row] = node;
    return node;
}

void Sheet::repeatRow(int row, int copies) {
    if (copies <= 0)
        return;
    // The rows below make room, then every reference follows them.
    std::map<int, xmlNode*> moved;
    // Example: row 5, copies 3: rows 6 and 10 become 9 and 13, leaving rows 6 to 8 free; the
    // template row and the rows above keep their numbers.
    for (const auto& [r, node] : rows_) {
        const int to = r > row ? r + copies : r;
        if (to > MaxRow)
            throw OpenFailure{QStringLiteral("Строки шаблона не помещаются на листе.")};
        if (to != r) {
            setAttribute(node, "r", QString::number(to));
            for (xmlNode* c : childElements(node, "c"))
                setAttribute(c, "r", cellName(colOf(c), to));
        }
        moved[to] = node;
    }
    rows_ = std::move(moved);
    // Runs before the template is cloned, so the copies start with references to the rows below
    // already moved.
    shiftFormulas(Shift{row + 1, copies, 0, 0}, {name_, true});
    copyMerges(row, copies);
    // templateRow lets ranges lying only on the template row grow over the copies.
    shiftRangeLists(row + 1, copies, row);

    // The template row is created if absent, so an empty row still gets copies; its spans
    // attribute is dropped before cloning.
    xmlNode* tmpl = rowElement(row, true);
    removeAttribute(tmpl, "spans");
    xmlNode* prev = tmpl;
    for (int q = 1; q <= copies; ++q) {
        // A deep copy; its row and cell addresses are rewritten to row + q and it goes after the
        // previous copy, keeping order.
        xmlNode* copy = xmlDocCopyNode(tmpl, doc_, 1);
        setAttribute(copy, "r", QString::number(row + q));
        for (xmlNode* c : childElements(copy, "c"))
            setAttribute(c, "r", cellName(colOf(c), row + q));
        xmlAddNextSibling(prev, copy);
        dropRedundantNamespaces(copy);
        rows_[row + q] = copy;
        prev = copy;
    }
    // Each copy's formulas move by q rows, limited to that copy by the predicate, e.g. "=A5*2" on
    // the copy at row 7 (q = 2) becomes "=A7*2".
    for (int q = 1; q <= copies; ++q) {
        xmlNode* copy = rows_[row + q];
        shiftFormulas(Shift{0, 0, q, 0}, {name_, true}, [copy](xmlNode* r) { return r == copy; });
    }
}

void Sheet::followRowsOf(const QString& sheet, int insertAt, int count) {
    // Shared formulas are expanded first, so each cell's own text is shifted.
    expandSharedFormulas();
    // Only references written with that sheet's name move; unqualified ones refer to this sheet.
    shiftFormulas(Shift{insertAt, count, 0, 0}, {sheet, false});
}

void Sheet::copyMerges(int row, int copies) {
    xmlNode* merges = firstChild(xmlDocGetRootElement(doc_), "mergeCells");
    if (!merges)
        return;
    std::vector<std::pair<int, int>> onRow; // first and last column
    for (xmlNode* m : childElements(merges, "mergeCell")) {
        const QString ref = attribute(m, "ref").value_or(QString());
        const QStringList ends = ref.split(QLatin1Char(':'));
        const auto a = parseCellRef(ends.first());
        const auto b = parseCellRef(ends.last());
        // Example: row 5, copies 2, "B5:C5" stays and "B6:C6" and "B7:C7" are added; merges
        // elsewhere shift from row + 1.
        if (a && b && a->row == row && b->row == row)
            onRow.emplace_back(a->col, b->col);
        else
            setAttribute(m, "ref", shiftRanges(ref, row + 1, copies));
    }
    for (int q = 1; q <= copies; ++q)
        for (const auto& [c1, c2] : onRow)
            setAttribute(appendElement(merges, "mergeCell"), "ref",
                         cellName(c1, row + q) + QLatin1Char(':') + cellName(c2, row + q));
    // count is recounted after the additions.
    setAttribute(merges, "count", QString::number(childElements(merges, "mergeCell").size()));
}

void Sheet::shiftRangeLists(int insertAt, int count, int templateRow) {
    xmlNode* root = xmlDocGetRootElement(doc_);
    const Target target{name_, true};
    const Shift shift{insertAt, count, 0, 0};
    auto formulas = [&](xmlNode* parent, std::initializer_list<const char*> names) {
        for (const char* name : names)
            for (xmlNode* f : childElements(parent, name))
                setText(f, shiftFormula(textOf(f), shift, target));
    };
    // Conditional formats, validations and ignored errors grow over the copies through moveRanges;
    // their formulas follow only the insertion.
    for (xmlNode* cf : childElements(root, "conditionalFormatting")) {
        setAttribute(cf, "sqref",
                     moveRanges(attribute(cf, "sqref").value_or(QString()), templateRow, count, true));
        for (xmlNode* rule : childElements(cf, "cfRule"))
            formulas(rule, {"formula"});
    }
    for (xmlNode* dv : childElements(firstChild(root, "dataValidations"), "dataValidation")) {
        setAttribute(dv, "sqref",
                     moveRanges(attribute(dv, "sqref").value_or(QString()), templateRow, count, true));
        formulas(dv, {"formula1", "formula2"});
    }
    for (xmlNode* e : childElements(firstChild(root, "ignoredErrors"), "ignoredError"))
        setAttribute(e, "sqref",
                     moveRanges(attribute(e, "sqref").value_or(QString()), templateRow, count, true));
    // Hyperlinks and the autofilter only shift with the inserted rows and do not grow.
    for (xmlNode* h : childElements(firstChild(root, "hyperlinks"), "hyperlink"))
        setAttribute(h, "ref", shiftRanges(attribute(h, "ref").value_or(QString()), insertAt, count));
    if (xmlNode* filter = firstChild(root, "autoFilter"))
        setAttribute(filter, "ref",
                     shiftRanges(attribute(filter, "ref").value_or(QString()), insertAt, count));
}

int Sheet::defaultStyle(xmlNode* rowNode, int col) const {
    // A row style counts only when customFormat is set and s is not negative; otherwise the first
    // col element covering the column decides, e.g. min 2, max 4, style 7 gives column 3 style 7,
    // and -1 means no style is written.
    if (isTrue(attribute(rowNode, "customFormat")))
        if (const int s = toInt(attribute(rowNode, "s"), -1); s >= 0)
            return s;
    for (xmlNode* c : childElements(firstChild(xmlDocGetRootElement(doc_), "cols"), "col"))
        if (toInt(attribute(c, "min"), 0) <= col && col <= toInt(attribute(c, "max"), 0))
            return toInt(attribute(c, "style"), -1);
    return -1;
}

xmlNode* Sheet::writeCell(int row, int col, const QVariant& value) {
    xmlNode* r = rowElement(row, true);
    xmlNode* cell = nullptr;
    xmlNode* after = nullptr; // the first cell to the right
    // Relies on cells being in column order, as normalise leaves them, to stop at the first cell
    // at or past col.
    for (xmlNode* c : childElements(r, "c")) {
        const int cc = colOf(c);
        if (cc == col)
            cell = c;
        else if (cc > col && !after)
            after = c;
        if (cell || after)
            break;
    }
    if (!cell) {
        cell = xmlNewDocNode(doc_, r->ns, x("c"), nullptr);
        if (after)
            xmlAddPrevSibling(after, cell);
        else
            xmlAddChild(r, cell);
        setAttribute(cell, "r", cellName(col, row));
        if (const int s = defaultStyle(r, col); s >= 0)
            setAttribute(cell, "s", QString::number(s));
    }
    // A cell that held a shared string is being overwritten, so the shared table may have an
    // unused entry.
    if (attribute(cell, "t") == QStringLiteral("s"))
        released_ = true;
    // Type and metadata attributes and old contents are cleared, so the cell is empty before the
    // new value.
    for (const char* a : {"t", "cm", "vm"})
        removeAttribute(cell, a);
    removeChildren(cell, {"f", "v", "is"});

    switch (value.typeId()) {
    case QMetaType::UnknownType:
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: {
        // A null number or a NaN or infinity leaves the cell empty.
        if (value.isNull() || !std::isfinite(value.toDouble()))
            break;
        xmlNode* v = xmlNewDocNode(doc_, cell->ns, x("v"), nullptr);
        // Integer types are written as they are; doubles and floats take the shortest form that
        // reads back the same, e.g. 0.1 as "0.1".
        const bool whole = value.typeId() != QMetaType::Double && value.typeId() != QMetaType::Float;
        setText(v, whole ? value.toString()
                         : QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest));
        if (cell->children)
            xmlAddPrevSibling(cell->children, v);
        else
            xmlAddChild(cell, v);
        break;
    }
    default:
        // Everything else is written as text; a null value or empty text leaves the cell empty.
        if (const QString text = cellText(value.toString()); !value.isNull() && !text.isEmpty())
            setInlineText(cell, text);
    }
    return cell;
}

int Sheet::styleOf(xmlNode* cell) const {
    // A missing, unparsable or negative style gives 0.
    return std::max(0, toInt(attribute(cell, "s"), 0));
}

void Sheet::setStyle(xmlNode* cell, int style) {
    setAttribute(cell, "s", QString::number(style));
}

double Sheet::columnWidth(int col) const {
    xmlNode* root = xmlDocGetRootElement(doc_);
    // A col element covering the column but without a width is passed over for the next one.
    for (xmlNode* c : childElements(firstChild(root, "cols"), "col"))
        if (toInt(attribute(c, "min"), 0) <= col && col <= toInt(attribute(c, "max"), 0))
            if (const auto w = attribute(c, "width"))
                return w->toDouble();
    xmlNode* format = firstChild(root, "sheetFormatPr");
    if (const auto w = attribute(format, "defaultColWidth"))
        return w->toDouble();
    // Excel's own: eight digits and the margins.
    return toInt(attribute(format, "baseColWidth"), 8) + 0.7;
}

bool Sheet::hasOwnHeight(int row) const {
    const auto it = rows_.find(row);
    // Only an existing row with customHeight "1" or "true" counts.
    return it != rows_.end() && isTrue(attribute(it->second, "customHeight"));
}

void Sheet::setRowHeight(int row, double points) {
    // The row is created if absent.
    xmlNode* r = rowElement(row, true);
    setAttribute(r, "ht", QString::number(points));
    setAttribute(r, "customHeight", QStringLiteral("1"));
}

void Sheet::updateDimension() {
    xmlNode* dim = firstChild(xmlDocGetRootElement(doc_), "dimension");
    // Only an existing dimension element is updated.
    if (!dim)
        return;
    int r1 = 0, r2 = 0, c1 = 0, c2 = 0;
    // Rows without cells do not count; an empty sheet gives "A1", a single cell its own name, e.g.
    // "B3", otherwise the bounding range, e.g. "A1:D10".
    for (const auto& [r, row] : rows_)
        for (xmlNode* c : childElements(row, "c")) {
            const int col = colOf(c);
            r1 = r1 ? std::min(r1, r) : r;
            r2 = std::max(r2, r);
            c1 = c1 ? std::min(c1, col) : col;
            c2 = std::max(c2, col);
        }
    QString ref = QStringLiteral("A1");
    if (r1)
        ref =
            r1 == r2 && c1 == c2 ? cellName(c1, r1) : cellName(c1, r1) + QLatin1Char(':') + cellName(c2, r2);
    setAttribute(dim, "ref", ref);
}

bool Sheet::hasFormulas() const {
    for (const auto& [r, row] : rows_)
        for (xmlNode* c : childElements(row, "c"))
            if (firstChild(c, "f"))
                return true;
    return false;
}

} // namespace vesk::xlsx
