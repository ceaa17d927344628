/*
 * Fills the first sheet of an Excel template (.xlsx, .xlsm, .xltx, .xltm) with parameter texts and
 * a block of data, and writes the result as a new workbook. openBook finds the workbook, its first
 * sheet, the other sheets and the styles, shared strings and calculation chain through the
 * package's relationships. fill then replaces the parameters and repeats the block's first row
 * once per further data row. It writes every block cell with a bordered twin of its format, shifts
 * the rows that defined names and other sheets refer to, and writes each changed part back.
 * FillXlsxTemplate turns an OpenFailure into a raised error naming the template; ArrayToFileXLS
 * writes to a temporary file and opens it.
 */
#include "reports/ArrayToFileXLS.h"

#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/Helpers.h"
#include "reports/TextFit.h"
#include "reports/XlsxPackage.h"
#include "reports/XlsxRefs.h"
#include "reports/XlsxSheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vesk {

namespace {

using namespace xlsx;

const char* const PkgRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
const char* const TypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";
const QString TypesPart = QStringLiteral("[Content_Types].xml");
// The number of characters a parameter value keeps in CutParamValue before "..." is appended.
constexpr int MaxParamLength = 200;

const xmlChar* x(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}

// The type URI, the target resolved against the source part, and the element itself, which
// dropCalcChain unlinks.
struct Relationship {
    QString type, target;
    xmlNode* node;
};

// Keyed by Id, so a repeated Id keeps the last relationship and a missing Id gives the empty key.
// External targets are skipped because they name no part of the package.
std::map<QString, Relationship> relationships(xmlDoc* rels, const QString& sourcePart) {
    std::map<QString, Relationship> out;
    for (xmlNode* r : childElements(xmlDocGetRootElement(rels), "Relationship", PkgRelNs)) {
        if (attribute(r, "TargetMode") == QStringLiteral("External"))
            continue;
        out[attribute(r, "Id").value_or(QString())] = {
            attribute(r, "Type").value_or(QString()),
            resolveTarget(sourcePart, attribute(r, "Target").value_or(QString())), r};
    }
    return out;
}

// Only the last segment of the type URI is compared, so "worksheet" matches any type ending in
// "/worksheet", whatever precedes it.
bool typeIs(const Relationship& r, const char* kind) {
    return r.type.endsWith(QLatin1Char('/') + QLatin1String(kind));
}

// Where the parts of the workbook are, from its relationships.
struct Book {
    QString workbookPart, relsPart;
    XmlDocPtr workbook, rels;
    QString sheetPart, sheetName;
    QString stylesPart, sharedPart, calcChainPart;
    QList<std::pair<QString, QString>> otherSheets; // part, name
};

// Several officeDocument relationships leave the last in Id order. Only the first sheet element is
// filled; when its relationship is missing or is not a worksheet, sheetPart stays empty and the
// book is refused.
Book openBook(const Package& pkg) {
    if (!pkg.contains(QStringLiteral("_rels/.rels")))
        throw OpenFailure{QStringLiteral("В файле нет книги Excel (.xlsx).")};
    Book b;
    const XmlDocPtr root = pkg.parse(QStringLiteral("_rels/.rels"));
    for (const auto& [id, r] : relationships(root.get(), QString()))
        if (typeIs(r, "officeDocument"))
            b.workbookPart = r.target;
    if (b.workbookPart.isEmpty() || !pkg.contains(b.workbookPart))
        throw OpenFailure{QStringLiteral("В файле нет книги Excel (.xlsx).")};
    b.workbook = pkg.parse(b.workbookPart);
    b.relsPart = relsPartOf(b.workbookPart);
    b.rels = pkg.parse(b.relsPart);
    const auto rels = relationships(b.rels.get(), b.workbookPart);
    const auto sheets = childElements(firstChild(xmlDocGetRootElement(b.workbook.get()), "sheets"), "sheet");
    for (size_t i = 0; i < sheets.size(); ++i) {
        const auto it = rels.find(attribute(sheets[i], "id", RelNs).value_or(QString()));
        const QString name = attribute(sheets[i], "name").value_or(QString());
        if (i == 0 && it != rels.end() && typeIs(it->second, "worksheet")) {
            b.sheetPart = it->second.target;
            b.sheetName = name;
        } else if (it != rels.end() && typeIs(it->second, "worksheet")) {
            b.otherSheets << std::pair{it->second.target, name};
        }
    }
    if (b.sheetPart.isEmpty() || !pkg.contains(b.sheetPart))
        throw OpenFailure{QStringLiteral("В книге нет первого листа.")};
    // Map order is Id order, so when a kind occurs more than once the relationship with the
    // greatest Id wins.
    for (const auto& [id, r] : rels) {
        if (typeIs(r, "styles"))
            b.stylesPart = r.target;
        else if (typeIs(r, "sharedStrings"))
            b.sharedPart = r.target;
        else if (typeIs(r, "calcChain"))
            b.calcChainPart = r.target;
    }
    return b;
}

// The list index is the shared string index that cells refer to. `doc` keeps the parsed part so
// fill can write it back; a workbook without shared strings gives an empty list and leaves `doc`
// null.
QStringList sharedStrings(const Package& pkg, const QString& part, XmlDocPtr& doc) {
    QStringList out;
    if (part.isEmpty() || !pkg.contains(part))
        return out;
    doc = pkg.parse(part);
    for (xmlNode* si : childElements(xmlDocGetRootElement(doc.get()), "si"))
        out << plainText(si);
    return out;
}

// A missing or non-numeric attribute gives 0.
int intAttribute(const xmlNode* n, const char* name) {
    return attribute(n, name).value_or(QString()).toInt();
}

// The cell formats of the workbook, with a bordered twin made on demand for each format.
class Styles {
public:
    // The styleSheet must have at least one xf in cellXfs. Missing borders are created before
    // cellStyleXfs (or cellXfs) to keep the schema's element order, holding the empty border 0.
    explicit Styles(XmlDocPtr doc) : doc_(std::move(doc)) {
        xmlNode* root = xmlDocGetRootElement(doc_.get());
        xfs_ = firstChild(root, "cellXfs");
        if (!isElement(root, "styleSheet") || !xfs_ || childElements(xfs_, "xf").empty())
            throw OpenFailure{QStringLiteral("В книге нет таблицы форматов ячеек.")};
        borders_ = firstChild(root, "borders");
        if (!borders_) {
            borders_ = xmlNewDocNode(doc_.get(), root->ns, x("borders"), nullptr);
            xmlNode* next = firstChild(root, "cellStyleXfs");
            xmlAddPrevSibling(next ? next : xfs_, borders_);
            emptyBorder();
        }
    }

    xmlDoc* doc() const { return doc_.get(); }

    // The size of a format's font in points, and whether its text wraps.
    struct Text {
        double points;
        bool wraps;
    };
    // Cached per format. The size comes from the font that fontId names; an unknown font, a
    // missing size or one outside (0, 409] gives 11 points, so sz 0 or 500 become 11. Wrapping is
    // on for wrapText "1" or "true".
    Text text(int style) {
        if (const auto it = texts_.find(style); it != texts_.end())
            return it->second;
        const auto fonts = childElements(firstChild(xmlDocGetRootElement(doc_.get()), "fonts"), "font");
        const size_t font = size_t(std::max(0, intAttribute(xf(style), "fontId")));
        const auto size =
            font < fonts.size() ? attribute(firstChild(fonts[font], "sz"), "val") : std::nullopt;
        const double points = size ? size->toDouble() : 0;
        const auto wrap = attribute(firstChild(xf(style), "alignment"), "wrapText");
        const Text t{points > 0 && points <= 409 ? points : 11,
                     wrap == QStringLiteral("1") || wrap == QStringLiteral("true")};
        texts_[style] = t;
        return t;
    }

    // A thin line on every edge of a cell of format `style`, its other properties kept.
    int bordered(int style) {
        if (const auto it = made_.find(style); it != made_.end())
            return it->second;
        xmlNode* format = xf(style);
        const auto borders = childElements(borders_, "border");
        const size_t oldBorder = size_t(std::max(0, intAttribute(format, "borderId")));
        xmlNode* border = xmlNewDocNode(doc_.get(), borders_->ns, x("border"), nullptr);
        xmlNode* diagonal = nullptr;
        if (oldBorder < borders.size()) {
            for (const char* a : {"diagonalUp", "diagonalDown"})
                if (const auto v = attribute(borders[oldBorder], a))
                    setAttribute(border, a, *v);
            diagonal = firstChild(borders[oldBorder], "diagonal");
        }
        // Edges go in the schema's order, with diagonal after them.
        for (const char* side : {"left", "right", "top", "bottom"}) {
            xmlNode* edge = appendElement(border, side);
            setAttribute(edge, "style", QStringLiteral("thin"));
            setAttribute(appendElement(edge, "color"), "indexed", QStringLiteral("64"));
        }
        if (diagonal)
            xmlAddChild(border, xmlDocCopyNode(diagonal, doc_.get(), 1));
        else
            appendElement(border, "diagonal");
        xmlAddChild(borders_, border);
        dropRedundantNamespaces(border);
        // The new border's index is the last position; the count attribute is rewritten to match.
        const int borderId = int(childElements(borders_, "border").size()) - 1;
        setAttribute(borders_, "count", QString::number(borderId + 1));

        // A deep copy keeps the font, fill, number format and alignment of the original format.
        xmlNode* twin = xmlDocCopyNode(format, doc_.get(), 1);
        setAttribute(twin, "borderId", QString::number(borderId));
        setAttribute(twin, "applyBorder", QStringLiteral("1"));
        xmlAddChild(xfs_, twin);
        dropRedundantNamespaces(twin);
        const int id = int(childElements(xfs_, "xf").size()) - 1;
        setAttribute(xfs_, "count", QString::number(id + 1));
        made_[style] = id;
        return id;
    }

private:
    // Border 0, which formats without borders refer to.
    void emptyBorder() {
        xmlNode* border = appendElement(borders_, "border");
        for (const char* side : {"left", "right", "top", "bottom", "diagonal"})
            appendElement(border, side);
        setAttribute(borders_, "count", QStringLiteral("1"));
    }

    // A style index outside cellXfs falls back to format 0.
    xmlNode* xf(int style) const {
        const auto xfs = childElements(xfs_, "xf");
        return xfs[size_t(style) < xfs.size() ? size_t(style) : 0];
    }

    XmlDocPtr doc_;
    xmlNode* xfs_ = nullptr;
    xmlNode* borders_ = nullptr;
    std::map<int, int> made_;
    std::map<int, Text> texts_;
};

// One "name=value" per line, with LF or CRLF endings. Lines without "=" or beginning with it are
// skipped; the value keeps any further "=", so "A=1=2" gives ("A", "1=2").
std::vector<std::pair<QString, QString>> parseParams(const QString& params) {
    std::vector<std::pair<QString, QString>> out;
    for (QString line : params.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            out.emplace_back(line.left(eq), line.mid(eq + 1));
    }
    return out;
}

// The workbook recalculates its formulas when opened: the rows they refer to have moved.
void recalculateOnLoad(xmlDoc* workbook) {
    xmlNode* root = xmlDocGetRootElement(workbook);
    xmlNode* calc = firstChild(root, "calcPr");
    if (!calc) {
        calc = xmlNewDocNode(workbook, root->ns, x("calcPr"), nullptr);
        xmlNode* next = nullptr;
        for (const char* after :
             {"oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr", "smartTagTypes", "webPublishing",
              "fileRecoveryPr", "webPublishObjects", "extLst"})
            if (!next)
                next = firstChild(root, after);
        if (next)
            xmlAddPrevSibling(next, calc);
        else
            xmlAddChild(root, calc);
    }
    setAttribute(calc, "fullCalcOnLoad", QStringLiteral("1"));
}

// Every defined name's formula goes through shiftFormula with the row where the copies start and
// their count, for references to `sheet`.
void followRowsInNames(xmlDoc* workbook, const QString& sheet, int insertAt, int count) {
    for (xmlNode* n :
         childElements(firstChild(xmlDocGetRootElement(workbook), "definedNames"), "definedName"))
        setText(n, shiftFormula(textOf(n), Shift{insertAt, count, 0, 0}, {sheet, false}));
}

// The calculation chain lists formula cells by address; the program that opens the workbook
// rebuilds it, while a stale one would make it offer a repair.
void dropCalcChain(Package& pkg, Book& b, xmlDoc* types) {
    if (b.calcChainPart.isEmpty())
        return;
    pkg.remove(b.calcChainPart);
    for (const auto& [id, r] : relationships(b.rels.get(), b.workbookPart))
        if (typeIs(r, "calcChain")) {
            xmlUnlinkNode(r.node);
            xmlFreeNode(r.node);
        }
    for (xmlNode* o : childElements(xmlDocGetRootElement(types), "Override", TypesNs))
        if (attribute(o, "PartName")
                .value_or(QString())
                .compare(QLatin1Char('/') + b.calcChainPart, Qt::CaseInsensitive) == 0) {
            xmlUnlinkNode(o);
            xmlFreeNode(o);
        }
}

// A template (.xltx, .xltm) becomes a workbook of the same kind.
void templateToWorkbook(xmlDoc* types) {
    const std::pair<const char*, const char*> kinds[] = {
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml",
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
        {"application/vnd.ms-excel.template.macroEnabled.main+xml",
         "application/vnd.ms-excel.sheet.macroEnabled.main+xml"},
    };
    for (xmlNode* o : childElements(xmlDocGetRootElement(types), "Override", TypesNs))
        for (const auto& [from, to] : kinds)
            if (attribute(o, "ContentType") == QLatin1String(from))
                setAttribute(o, "ContentType", QLatin1String(to));
}

// Writes row `r` of the block, each cell with a border. A spreadsheet program sizes a row of
// wrapped text when a value is typed or assigned, not when it opens a file: when the template
// leaves the row's height to the program, the row gets the height of its longest wrapped text.
void writeBlockRow(Sheet& sheet, Styles& styles, int row, int firstCol, const VarArray& data, int r,
                   int colCount, bool fitHeight) {
    // The row height follows the largest font and the most wrapped lines of the row's string
    // cells.
    int lines = 1;
    double points = 0;
    for (int c = 1; c <= colCount; ++c) {
        xmlNode* cell = sheet.writeCell(row, firstCol + c - 1, data(r, c));
        // The style is read before it is replaced, so the font size and wrapping come from the
        // template's format and not from the bordered twin.
        const int style = sheet.styleOf(cell);
        sheet.setStyle(cell, styles.bordered(style));
        const Styles::Text text = styles.text(style);
        points = std::max(points, text.points);
        // Widths count digits of the workbook's font, mostly a little narrower than those of a
        // 10-point Arial: the text is taken a little wider.
        if (data(r, c).typeId() == QMetaType::QString && text.wraps)
            lines = std::max(lines, WrappedLines(data(r, c).toString(), text.points / 9.5,
                                                 sheet.columnWidth(firstCol + c - 1)));
    }
    if (fitHeight && lines > 1)
        sheet.setRowHeight(row, RowHeight(lines, points));
}

// The first column and row count from 1. The arithmetic is done in qint64, so that firstRow near
// MaxRow plus a large count cannot overflow int; firstRow = MaxRow with rowCount 2 ends at MaxRow
// + 1 and is refused. Zero counts pass.
void checkBlock(int firstCol, int firstRow, const VarArray& data, int rowCount, int colCount) {
    const bool fits = firstCol >= 1 && firstRow >= 1 && rowCount >= 0 && colCount >= 0 &&
                      rowCount <= data.rows() && colCount <= data.cols() &&
                      qint64(firstRow) + rowCount - 1 <= MaxRow && qint64(firstCol) + colCount - 1 <= MaxCol;
    if (!fits)
        raise(QStringLiteral("Блок данных отчета не помещается на лист книги."));
}

void fill(const QString& templatePath, const QString& outPath, int firstCol, int firstRow,
          const QString& params, const VarArray& data, int rowCount, int colCount) {
    Package pkg(templatePath);
    Book book = openBook(pkg);
    XmlDocPtr sharedDoc;
    const QStringList shared = sharedStrings(pkg, book.sharedPart, sharedDoc);
    XmlDocPtr sheetDoc = pkg.parse(book.sheetPart);
    Sheet sheet(sheetDoc.get(), book.sheetName, shared);
    XmlDocPtr types = pkg.parse(TypesPart);

    // Values are cut to MaxParamLength characters before they are placed.
    for (const auto& [name, value] : parseParams(params))
        sheet.replaceText(name, CutParamValue(value));
    sheet.expandSharedFormulas();
    // The template row holds the first data row, so rowCount 5 gives 4 copies. rowCount 0 gives
    // -1, and both the block and the reference shifts are then skipped.
    const int copies = rowCount - 1;
    if (rowCount > 0 && colCount > 0) {
        // The styles part is needed only when cells are written, so an empty block does without
        // one.
        if (book.stylesPart.isEmpty())
            throw OpenFailure{QStringLiteral("В книге нет таблицы форматов ячеек.")};
        Styles styles(pkg.parse(book.stylesPart));
        // Read before repeatRow, while the row is still as the template wrote it.
        const bool fitHeight = !sheet.hasOwnHeight(firstRow);
        sheet.repeatRow(firstRow, copies);
        for (int r = 1; r <= rowCount; ++r)
            writeBlockRow(sheet, styles, firstRow + r - 1, firstCol, data, r, colCount, fitHeight);
        pkg.replace(book.stylesPart, styles.doc());
    }
    if (copies > 0) {
        // The copies start right below the template row, at firstRow + 1.
        followRowsInNames(book.workbook.get(), book.sheetName, firstRow + 1, copies);
        for (const auto& [part, name] : book.otherSheets) {
            const auto bytes = pkg.read(part);
            // A sheet whose bytes do not contain the filled sheet's name as UTF-8 is left unparsed
            // and unchanged.
            if (!bytes || !bytes->contains(book.sheetName.toUtf8()))
                continue;
            XmlDocPtr otherDoc = pkg.parse(part);
            Sheet other(otherDoc.get(), name, shared);
            other.followRowsOf(book.sheetName, firstRow + 1, copies);
            pkg.replace(part, otherDoc.get());
        }
    }
    sheet.updateDimension();
    pkg.replace(book.sheetPart, sheetDoc.get());
    // The part is rewritten only when the sheet reports released strings and the workbook had the
    // part.
    if (sheet.sharedStringsReleased() && sharedDoc) {
        // The count of uses is optional; a wrong one is not.
        removeAttribute(xmlDocGetRootElement(sharedDoc.get()), "count");
        pkg.replace(book.sharedPart, sharedDoc.get());
    }
    // Formulas are recalculated when rows moved or the sheet has formulas.
    if (copies > 0 || sheet.hasFormulas())
        recalculateOnLoad(book.workbook.get());
    dropCalcChain(pkg, book, types.get());
    templateToWorkbook(types.get());
    pkg.replace(book.workbookPart, book.workbook.get());
    pkg.replace(book.relsPart, book.rels.get());
    pkg.replace(TypesPart, types.get());
    pkg.write(outPath);
}

void checkTemplate(const QString& templatePath) {
    if (!QFileInfo(templatePath).isFile())
        raise(QStringLiteral("Не найден файл шаблона \"") + QDir::toNativeSeparators(templatePath) +
              QStringLiteral("\"!"));
}

} // namespace

// Up to MaxParamLength characters, a surrogate pair counting as one. With 201 characters the
// result is the first 200 plus "...", 203 in all; exactly 200 come back unchanged.
QString CutParamValue(const QString& value) {
    // Characters, not halves of a pair: a character beyond the basic plane stays whole.
    qsizetype i = 0;
    for (int n = 0; n < MaxParamLength && i < value.size(); ++n)
        i += value[i].isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate() ? 2 : 1;
    return i < value.size() ? value.left(i) + QStringLiteral("...") : value;
}

// Both checks run before the package is opened. Only OpenFailure is turned into a message naming
// the template; other errors pass through unchanged.
void FillXlsxTemplate(const QString& templatePath, const QString& outPath, int firstCol, int firstRow,
                      const QString& params, const VarArray& data, int rowCount, int colCount) {
    checkTemplate(templatePath);
    checkBlock(firstCol, firstRow, data, rowCount, colCount);
    try {
        fill(templatePath, outPath, firstCol, firstRow, params, data, rowCount, colCount);
    } catch (const OpenFailure& f) {
        raise(QStringLiteral("Не удалось открыть файл \"") + QDir::toNativeSeparators(templatePath) +
              QStringLiteral("\"!\r\n") + f.cause);
    }
}

// The suffix of the result keeps macros: .xlsm and .xltm give .xlsm, anything else .xlsx, matching
// the content type that templateToWorkbook sets. Returns the temporary file's path and raises when
// no program opens it.
QString ArrayToFileXLS(const QString& templatePath, int firstCol, int firstRow, const QString& params,
                       const VarArray& data, int rowCount, int colCount) {
    checkTemplate(templatePath);
    WaitCursor wait;
    const QString suffix = QFileInfo(templatePath).suffix().toLower();
    const bool macros = suffix == QLatin1String("xlsm") || suffix == QLatin1String("xltm");
    QString path = ::GetVESKTempFileName(QFileInfo(templatePath).completeBaseName(),
                                         macros ? QStringLiteral("xlsm") : QStringLiteral("xlsx"));
    FillXlsxTemplate(templatePath, path, firstCol, firstRow, params, data, rowCount, colCount);
    if (!ui().openWithDefaultProgram(path))
        raise(QStringLiteral("Не удалось открыть файл \"%1\"").arg(QDir::toNativeSeparators(path)));
    return path;
}

} // namespace vesk
