// The list export: the file is read back (libzip + libxml2) and its cells compared, and printed
// by LibreOffice as a user would print it.

#include "reports/ListExport.h"
#include "core/DataSetModel.h"
#include "tests/common/OfficeConvert.h"
#include "tests/workspace/WsFixture.h"
#include "workspace/Folders.h"
#include "workspace/MainColumns.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zip.h>

using namespace vesk::test;
using namespace vesk;
using namespace vesk::ws;

namespace {

// Opens the archive read-only and appends the named entry in 8 KB chunks. An archive that cannot
// be opened, or an entry it lacks, gives an empty array.
QByteArray zipEntry(const QString& path, const char* name) {
    int err = 0;
    // QFile::encodeName turns the path into the local 8-bit file name encoding that the C library
    // expects.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return {};
    QByteArray out;
    if (zip_file_t* f = zip_fopen(z, name, 0)) {
        char buf[8192];
        // zip_fread returns 0 at the end and -1 on an error, so both end the loop with whatever
        // was read so far.
        for (zip_int64_t n; (n = zip_fread(f, buf, sizeof buf)) > 0;)
            out.append(buf, qsizetype(n));
        // The entry is closed before its archive, because the file handle belongs to the open
        // archive.
        zip_fclose(f);
    }
    zip_close(z);
    return out;
}

// One worksheet cell as readSheet decodes it. The style is the raw "s" index attribute and is only
// compared for emptiness or equality with another cell's.
struct Cell {
    QString type; // "s" shared string, "n" number
    QString value;
    QString style;
};

// Only direct children are taken, and only element nodes whose name matches exactly. A null parent
// gives an empty list.
QList<xmlNode*> elements(xmlNode* parent, const char* name) {
    QList<xmlNode*> out;
    for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && !qstrcmp(reinterpret_cast<const char*>(c->name), name))
            out << c;
    return out;
}

// Callers treat an empty result as an absent attribute; readSheet's default type of "n" relies on
// this.
QString attr(xmlNode* n, const char* name) {
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    QString s = QString::fromUtf8(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

// xmlNodeGetContent joins all descendant text, so a shared string made of several formatted runs
// reads as one string.
QString text(xmlNode* n) {
    xmlChar* v = xmlNodeGetContent(n);
    QString s = QString::fromUtf8(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

// Cells by reference ("A1"), strings resolved.
QMap<QString, Cell> readSheet(const QString& path) {
    // Shared strings are kept in document order, because an "s" cell's value is an index into this
    // list.
    QStringList shared;
    const QByteArray sst = zipEntry(path, "xl/sharedStrings.xml");
    // If the shared strings part is absent or does not parse, the list stays empty. Shared-string
    // cells then read as empty, since QList::value gives a default string for any index out of
    // range.
    if (xmlDoc* d = xmlReadMemory(sst.constData(), int(sst.size()), nullptr, nullptr, 0)) {
        for (xmlNode* si : elements(xmlDocGetRootElement(d), "si"))
            shared << text(si);
        xmlFreeDoc(d);
    }
    QMap<QString, Cell> cells;
    // Only the first worksheet is read; every export checked here has one sheet.
    const QByteArray sheet = zipEntry(path, "xl/worksheets/sheet1.xml");
    xmlDoc* d = xmlReadMemory(sheet.constData(), int(sheet.size()), nullptr, nullptr, 0);
    if (!d)
        return cells;
    for (xmlNode* data : elements(xmlDocGetRootElement(d), "sheetData"))
        for (xmlNode* row : elements(data, "row"))
            for (xmlNode* c : elements(row, "c")) {
                // An absent "t" attribute means a number in the spreadsheet format, hence the "n"
                // default.
                Cell cell{attr(c, "t").isEmpty() ? "n" : attr(c, "t"), {}, attr(c, "s")};
                const auto v = elements(c, "v");
                if (!v.isEmpty())
                    cell.value = text(v.first());
                // The "v" text of a shared-string cell is its index, for example "0" for the first
                // entry. A non-numeric value converts to 0.
                if (cell.type == "s")
                    cell.value = shared.value(cell.value.toInt());
                // Cells are keyed by their "r" reference. A later cell with the same reference
                // replaces the earlier one.
                cells[attr(c, "r")] = cell;
            }
    xmlFreeDoc(d);
    return cells;
}

using ListExport = WsFixture;

// The main window's list of a folder, as "Печать списка" prints it.
struct FolderList {
    // Members are initialised before this body runs, so the model already wraps q when the
    // folder's statement is applied and opened. Only the folder number is set; the other three
    // filter fields stay empty.
    explicit FolderList(int folder) {
        ApplyStatement(q, FolderStatement(FolderFilter{folder, {}, {}, {}}, FolderUser::current()));
        q.open();
    }
    // Declared before model, which is built from it; the declaration order fixes the
    // initialisation order.
    fb::Query q{DM->Database, DM->Transaction};
    DataSetModel model{q, MainGridColumns()};
};

// Two documents signed by L1 in folder 0. A carries a status and a try count so that the typed
// columns have values to check.
TEST_F(ListExport, AllRowsWithTitlesAndTypedCells) {
    addDoc(Doc{.id = "A",
               .ts = QDateTime(QDate(2024, 3, 1), QTime(12, 0)),
               .number = "N-1",
               .vimisStatus = "saved",
               .tryCount = 3});
    addDoc(Doc{.id = "B", .ts = QDateTime(QDate(2024, 3, 2), QTime(6, 0)), .number = "N-2"});
    addSign("A", "L1");
    addSign("B", "L1");
    const FolderList list(0);
    // No end date is given, so the conditions line reads "с 01.02.2024" without a "по" part.
    const ListHeading heading =
        DocumentListHeading("На подпись", QDate(2024, 2, 1), {}, "Протокол консультации");

    // The file name comes from the title given here, plus ".xlsx".
    const QString path = vesk::ExportList(list.model, "Список документов", heading);
    EXPECT_EQ(QFileInfo(path).fileName(), "Список документов.xlsx");
    // The export opens the written file through the fixture's dialogs, which record the path.
    EXPECT_EQ(dialogs.opened(), QStringList{path});
    // The written file must carry no write permission for owner, group or others.
    EXPECT_EQ(
        int(QFileInfo(path).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther)), 0);
    // Every busy indication raised during the export must have been lowered again.
    EXPECT_EQ(dialogs.busyDepth(), 0);

    // Row 1 holds the title, row 2 the conditions and row 3 the column titles; documents start at
    // row 4.
    const auto cells = readSheet(path);
    EXPECT_EQ(cells["A1"].value, "Список документов: На подпись");
    EXPECT_EQ(cells["A2"].value, "Дата запроса: с 01.02.2024; вид документа: Протокол консультации");
    EXPECT_EQ(cells["A3"].value, "Время получения запроса");
    EXPECT_EQ(cells["B3"].value, "№ документа");
    // The 22 columns run from A to V, so V3 is the last column title.
    EXPECT_EQ(cells["V3"].value, "Статус ВИМИС");
    EXPECT_EQ(cells["A4"].type, "n");
    // A date is a serial day number: the whole part counts days, and .5 is half a day, i.e. 12:00.
    EXPECT_NEAR(cells["A4"].value.toDouble(), 45352.5, 1e-6); // 01.03.2024 12:00
    // A style index must be present so that the serial number displays as a date.
    EXPECT_FALSE(cells["A4"].style.isEmpty());
    EXPECT_EQ(cells["B4"].value, "N-1");
    // A document number stays text (a shared string), never a number.
    EXPECT_EQ(cells["B4"].type, "s");
    // N is column 14; the try count is written as a numeric cell.
    EXPECT_EQ(cells["N4"].type, "n");
    EXPECT_EQ(cells["N4"].value, "3");
    // The stored status "saved" is written as its readable text.
    EXPECT_EQ(cells["V4"].value, "Документ ждет отправки в ФВИМИС");
    EXPECT_EQ(cells["B5"].value, "N-2");
    // An empty value is a cell with its border, and nothing under the list.
    EXPECT_TRUE(cells["V5"].value.isEmpty());
    // The same style index as a filled cell means the empty cell is still written, with the same
    // border.
    EXPECT_EQ(cells["V5"].style, cells["B5"].style);
    // No row 6: nothing is written after the two documents.
    EXPECT_FALSE(cells.contains("A6"));

    // A second export keeps the first file and takes the next free name.
    const QString second = vesk::ExportList(list.model, "Список документов", heading);
    // The first name already taken gets "-0" appended before the extension.
    EXPECT_EQ(QFileInfo(second).fileName(), "Список документов-0.xlsx");
    EXPECT_TRUE(QFile::exists(path));
}

// Folder 0 with no documents. The heading has no dates and no kind, so row 2 is empty, and row 4
// holds the empty-list message.
TEST_F(ListExport, AnEmptyListSaysSo) {
    const FolderList list(0);
    const auto cells = readSheet(
        vesk::ExportList(list.model, "Список документов", DocumentListHeading("На подпись", {}, {}, {})));
    EXPECT_EQ(cells["A1"].value, "Список документов: На подпись");
    EXPECT_TRUE(cells["A2"].value.isEmpty());
    EXPECT_EQ(cells["A3"].value, "Время получения запроса");
    EXPECT_EQ(cells["A4"].value, "Нет данных за период");
}

// The default locale is switched on each pass, so the texts must not follow it. `russian` is
// whatever default was in force at the start, and it is restored afterwards.
TEST(ListTexts, DatesAreWrittenTheSameUnderEveryLocale) {
    const QLocale russian;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates), russian}) {
        QLocale::setDefault(locale);
        EXPECT_EQ(ReportDate(QDate(2026, 1, 1)), "01.01.2026");
        EXPECT_EQ(PeriodText(QDate(2026, 1, 1), QDate(2026, 12, 13)), "с 01.01.2026 по 13.12.2026");
        // With only an end date, the text keeps the label and "по".
        EXPECT_EQ(ListConditions("Дата запроса", {}, QDate(2026, 12, 13), {}), "Дата запроса: по 13.12.2026");
        // With no dates, the label is dropped and only the lowercase kind part remains.
        EXPECT_EQ(ListConditions("Дата запроса", {}, {}, "Вид"), "вид документа: Вид");
        // No conditions at all give an empty string, which leaves heading row 2 empty.
        EXPECT_EQ(ListConditions("Дата запроса", {}, {}, {}), "");
    }
    // Restores the default so that later tests format under the same locale.
    QLocale::setDefault(russian);
}

// The smallest size of the words of every page, in points.
double smallestText(const QString& pdf) {
    // The minimum is taken over every word on every page, starting from a value larger than any
    // font size.
    double smallest = 1e9;
    for (const QList<double>& page : pdfWordSizes(pdf))
        for (double size : page)
            smallest = std::min(smallest, size);
    return smallest;
}

// Printed by the spreadsheet program, the main window's 22 columns keep a legible size (the
// cells' 10 points, never under 8): the list takes several pages across, each with the title,
// the column titles and the row's first columns (time and number); dates and times whole.
TEST_F(ListExport, PrintsLegiblySeveralPagesWideWithTheRowsFirstColumnsOnEveryPage) {
    // 90 documents, one every 61 seconds. The last, n = 89, is 5429 s = 1 h 30 min 29 s after
    // 10:00, i.e. 11:30:29, as checked below.
    for (int n = 0; n < 90; ++n) {
        const QString id = QString("D%1").arg(n);
        // Odd n gets the long surname and every third n (n % 3 == 0) the long error repeated four
        // times, so that those columns widen.
        addDoc(Doc{.id = id,
                   .ts = QDateTime(QDate(2024, 3, 1), QTime(10, 0)).addSecs(qint64(n) * 61),
                   .number = QString("169-%1/24").arg(n),
                   .surname = n % 2 ? "Константинопольская" : "Ли",
                   .error = n % 3 ? QString() : QString("Ошибка проверки подписи: ").repeated(4),
                   .tryCount = n});
        addSign(id, "L1");
    }
    const FolderList list(0);
    const ListHeading heading =
        DocumentListHeading("На подпись", QDate(2024, 2, 1), QDate(2024, 3, 31), "Протокол консультации");
    // PrintDocumentList derives the file name from the heading's folder caption.
    const QString path = PrintDocumentList(list.model, heading);
    EXPECT_EQ(QFileInfo(path).fileName(), "Список документов - На подпись.xlsx");
    // The spreadsheet program's window says what it holds.
    EXPECT_TRUE(
        zipEntry(path, "docProps/core.xml")
            .contains("<dc:title>Список документов: На подпись, Дата запроса: с 01.02.2024 по 31.03.2024; "
                      "вид документа: Протокол консультации</dc:title>"));
    // printedPdf converts the workbook to PDF with the office program; pdfPages splits its text by
    // page.
    const QString pdf = printedPdf(path);
    const QStringList pages = pdfPages(pdf);
    ASSERT_GE(pages.size(), 4);
    // 7.9 allows for rounding of an 8-point size.
    EXPECT_GE(smallestText(pdf), 7.9) << "printed at 10 points, no smaller than 8";
    for (const QString& page : pages) {
        // "###" is what a spreadsheet prints when a number or date is too wide for its column.
        EXPECT_FALSE(page.contains("###")) << page.toStdString();
        // The title over the key columns, wrapped there, whole on every page.
        EXPECT_TRUE(QString(page).replace('\n', ' ').contains("Список документов: На подпись"))
            << page.toStdString();
        // The key columns, their titles and values, on every page across.
        EXPECT_TRUE(page.contains("Время получения")) << page.toStdString();
        // "документа" is from the "№ документа" column title, and "/24" ends every document
        // number.
        EXPECT_TRUE(page.contains("документа")) << page.toStdString();
        EXPECT_TRUE(page.contains("/24")) << page.toStdString();
        // "01.03.2024 1" matches every time of the list, from 10:00 to 11:30.
        EXPECT_TRUE(page.contains("01.03.2024 1")) << page.toStdString();
    }
    // The conditions line is checked on the first page only.
    EXPECT_TRUE(QString(pages[0]).replace('\n', ' ').contains(
        "Дата запроса: с 01.02.2024 по 31.03.2024; вид документа: Протокол консультации"));
    const QString all = pages.join(' ');
    EXPECT_TRUE(all.contains("01.03.2024 10:00:00"));
    EXPECT_TRUE(all.contains("01.03.2024 11:30:29"));
    EXPECT_TRUE(all.contains("Константинопольская"));
    EXPECT_TRUE(all.contains("169-89/24"));
    // "Статус ВИМИС", the last column's title, ends a line of the page text.
    EXPECT_TRUE(all.contains("ВИМИС\n")) << "the last column too";
}

// A list of few columns still prints one page wide, at its own size or a little smaller.
TEST_F(ListExport, ANarrowListPrintsOnePageWide) {
    // FitsOnePageWide decides from column widths alone: three narrow ones fit, while 22 columns of
    // 15 do not.
    EXPECT_TRUE(FitsOnePageWide({20, 30, 40}));
    EXPECT_FALSE(FitsOnePageWide(QList<double>(22, 15)));
    addDoc(Doc{.id = "A", .ts = QDateTime(QDate(2024, 3, 1), QTime(10, 0)), .number = "N-1"});
    addSign("A", "L1");
    FolderList list(0);
    // A second model over the same query, with only four columns.
    DataSetModel narrow(list.q, DocumentColumns({"TS", "DOCUMENTNUMBER", "KIND_NAME", "P_SURNAME"}));
    const QString pdf =
        printedPdf(vesk::ExportList(narrow, "Узкий список", DocumentListHeading("На подпись", {}, {}, {})));
    EXPECT_EQ(pdfPages(pdf).size(), 1);
    EXPECT_GE(smallestText(pdf), 7.9);
}

} // namespace
