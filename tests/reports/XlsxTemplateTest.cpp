// The template report writer: a template with every kind of content the writer must carry along,
// the bad templates and blocks, and the results opened by LibreOffice.

#include "core/Errors.h"
#include "core/Helpers.h"
#include "reports/ArrayToFileXLS.h"
#include "reports/SummaryReports.h"
#include "tests/common/Raised.h"
#include "tests/common/ScriptedDialogs.h"
#include "tests/common/TestDb.h"
#include "tests/reports/XlsxRead.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

using namespace vesk;
using namespace vesk::test;

namespace {

// The value given for the [Условия] placeholder. The tests expect it back in titles and texts.
const QString period = QStringLiteral("с 01.01.2024 по 31.03.2024");

// The parts of the template under tests/reports/data/template, with changes.
QList<std::pair<QString, QByteArray>> templateParts(const QMap<QString, QByteArray>& changed = {}) {
    // Sorts the relative names, hidden files included, so the zip order is fixed. In `changed`, a
    // non-null entry replaces a part and a null QByteArray drops it.
    const QString root = sourcePath("tests/reports/data/template");
    QList<std::pair<QString, QByteArray>> parts;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList names;
    while (it.hasNext())
        names << QDir(root).relativeFilePath(it.next());
    names.sort();
    for (const QString& name : names) {
        if (changed.contains(name)) {
            if (!changed[name].isNull())
                parts << std::pair{name, changed[name]};
            continue;
        }
        QFile f(root + "/" + name);
        f.open(QIODevice::ReadOnly);
        parts << std::pair{name, f.readAll()};
    }
    return parts;
}

// The report's own template, taken from the build tree.
QString reportTemplate() {
    return QStringLiteral(VESK_BINARY_DIR "/app/") + SummaryTemplateName();
}

class XlsxTemplate : public ::testing::Test {
protected:
    void SetUp() override {
        // Sends the routine's output files into the temporary directory, so
        // BadTemplatesGiveTheirMessage can check that nothing is left there.
        setTempFolder(temp.path() + "/VESK");
        // VESK_KEEP_TEST_FILES=1 keeps the workbooks for a look with a spreadsheet program.
        if (qEnvironmentVariableIsSet("VESK_KEEP_TEST_FILES")) {
            temp.setAutoRemove(false);
            std::cout << "workbooks in " << temp.path().toStdString() << "\n";
        }
    }
    void TearDown() override { setTempFolder({}); }

    QString makeTemplate(const QString& name, const QMap<QString, QByteArray>& changed = {}) {
        QString path = temp.filePath(name);
        writeZip(path, templateParts(changed));
        return path;
    }
    QString out(const QString& name) const { return temp.filePath(name); }

    QTemporaryDir temp;
    ScriptedDialogs dialogs;
};

// Holds the edge cases for writing cells: XML special characters, characters outside the BMP,
// CRLF, a literal _x0041_ escape with a control character, an empty QString next to an invalid
// QVariant, qint64 and 0.0, a 250-character text, and a value in the last corner.
VarArray richBlock() {
    VarArray a(4, 7);
    const QVariant row1[] = {QString("Текст & <тег> \"кавычки\" 'апостроф'"),
                             1,
                             2.5,
                             QVariant(),
                             QString("😀 эмодзи 𝄞"),
                             QString("строка\r\nвторая"),
                             QString("_x0041_ и \x01")};
    for (int c = 1; c <= 7; ++c)
        a(1, c) = row1[c - 1];
    a(2, 1) = QString();
    a(2, 2) = qint64(3);
    a(2, 3) = 0.0;
    a(3, 1) = QString("Три");
    a(4, 1) = QString(250, QChar(u'я'));
    a(4, 7) = -1.25;
    return a;
}

TEST_F(XlsxTemplate, FillsTheTemplateAndCarriesEverythingAlong) {
    const QString tmpl = makeTemplate("rich.xltx");
    const QString result = out("rich.xlsx");
    // Among the parameter lines are a name missing from the sheet, a line without "=", and an
    // empty name. None of these may stop the fill.
    FillXlsxTemplate(tmpl, result, 1, 2,
                     "[Условия]=" + period +
                         "\r\nНет на листе=значение\r\nбез знака равенства\r\n=пустое имя",
                     richBlock(), 4, 7);
    const Book b = readBook(result);
    const Sheet& s = b.sheet;

    // Rows in order: the template row and its three copies, the rows below moved down by three.
    EXPECT_TRUE(s.ordered());
    // Rows 2 to 5 are the template row and its three copies. Rows 6 and 8 are rows 3 and 5 moved
    // down by three, so there is no row 7.
    EXPECT_EQ(s.rows, (QList<int>{1, 2, 3, 4, 5, 6, 8}));
    EXPECT_EQ(s.dimension, "A1:I8");

    // Placeholders in a shared string (twice, in other letters), an inline string and a string
    // split over formatted runs.
    EXPECT_EQ(s.cells["A1"].text, "Отчет " + period + " и " + period);
    EXPECT_EQ(s.cells["B1"].text, "Период: " + period);
    EXPECT_EQ(s.cells["A6"].text, "Итого " + period);
    EXPECT_EQ(s.cells["A8"].text, "остается");
    EXPECT_EQ(s.cells["A8"].type, "s");
    // The rewritten shared string table carries no count attribute.
    EXPECT_EQ(b.sstCount, "");

    // The block: texts, numbers, empty cells, each with a thin border and its own format kept.
    const VarArray block = richBlock();
    // Text from the block is written as inline strings, not added to the shared string table.
    EXPECT_EQ(s.cells["A2"].text, block(1, 1).toString());
    EXPECT_EQ(s.cells["A2"].type, "inlineStr");
    EXPECT_EQ(s.cells["B2"].type, "n");
    EXPECT_EQ(s.cells["B2"].text, "1");
    EXPECT_EQ(s.cells["C2"].text, "2.5");
    EXPECT_EQ(s.cells["C2"].formula, "");
    EXPECT_EQ(s.cells["D2"].text, "");
    EXPECT_EQ(s.cells["E2"].text, "😀 эмодзи 𝄞");
    // A CR is escaped as _x000D_ while LF stays as it is. readBook returns these escapes
    // undecoded.
    EXPECT_EQ(s.cells["F2"].text, "строка_x000D_\nвторая");
    // A literal escape-like text gets its underscore escaped as _x005F_, and the control character
    // 0x01 becomes _x0001_.
    EXPECT_EQ(s.cells["G2"].text, "_x005F_x0041_ и _x0001_");
    EXPECT_EQ(s.cells["A3"].text, "");
    EXPECT_EQ(s.cells["B3"].text, "3");
    EXPECT_EQ(s.cells["C3"].text, "0");
    EXPECT_EQ(s.cells["A5"].text, QString(250, QChar(u'я')));
    EXPECT_EQ(s.cells["G5"].text, "-1.25");
    // Every block cell must exist, empty ones included, and each must have a thin border on all
    // four sides.
    for (int row = 2; row <= 5; ++row)
        for (const char* col : {"A", "B", "C", "D", "E", "F", "G"}) {
            const QString ref = col + QString::number(row);
            ASSERT_TRUE(s.cells.contains(ref)) << ref.toStdString();
            EXPECT_TRUE(b.borderOf(s.cells[ref].style).thin()) << ref.toStdString();
        }
    EXPECT_EQ(b.xfAttr(s.cells["A2"].style, "fillId"), "2");
    EXPECT_EQ(b.xfAttr(s.cells["A5"].style, "fillId"), "2");
    EXPECT_EQ(b.xfAttr(s.cells["B2"].style, "fontId"), "1");
    EXPECT_EQ(b.xfAttr(s.cells["G3"].style, "numFmtId"), "4"); // the column's format
    EXPECT_EQ(b.xfAttr(s.cells["F2"].style, "fillId"), "0");

    // Formulas: copies move their relative references, the rows below follow the insertion.
    EXPECT_EQ(s.cells["H2"].formula, "A2&\"-\"");
    // The template row's formula A2&"-" moves with each copy, so it refers to its own row each
    // time.
    EXPECT_EQ(s.cells["H3"].formula, "A3&\"-\"");
    EXPECT_EQ(s.cells["H5"].formula, "A5&\"-\"");
    EXPECT_EQ(s.cells["H6"].formula, "A6&\"-\"");
    // The total's SUM(C2:C3) grows to C2:C6, as in the XlsxRefs insertion of 3 rows at row 3.
    EXPECT_EQ(s.cells["C6"].formula, "SUM(C2:C6)");
    // The absolute reference $C$6 still follows the total that moved down from row 3.
    EXPECT_EQ(s.cells["I8"].formula, "LEN(A8)+$C$6");
    EXPECT_EQ(b.calcPr, "1");
    // The print area grows by the three inserted rows.
    EXPECT_EQ(b.definedNames["_xlnm.Print_Area"], "'Данные'!$A$1:$I$8");
    EXPECT_EQ(b.definedNames["Итог"], "Данные!$C$6");
    // On the second sheet, references to "Данные" follow the insertion, while its own A1+1 stays.
    const Book other = readBook(result, "xl/worksheets/sheet2.xml");
    EXPECT_EQ(other.sheet.cells["A1"].formula, "'Данные'!C6*2");
    EXPECT_EQ(other.sheet.cells["B1"].formula, "Данные!A1");
    EXPECT_EQ(other.sheet.cells["A2"].formula, "A1+1");

    // Merged cells, formatting rules, validations and links.
    EXPECT_EQ(s.merges, (QStringList{"E2:F2", "A6:B6", "E3:F3", "E4:F4", "E5:F5"}));
    EXPECT_EQ(s.conditional, (QStringList{"A2:C5", "A6"}));
    EXPECT_EQ(s.validated, QStringList{"B2:B5"});
    EXPECT_EQ(s.hyperlinks, QStringList{"A8"});

    // Copied rows and formats use the namespace of their part.
    for (const char* part : {"xl/worksheets/sheet1.xml", "xl/styles.xml"})
        EXPECT_EQ(zipPart(result, part).count("xmlns=\""), 1) << part;

    // The template became a workbook; the stale calculation chain is gone.
    const QStringList parts = zipParts(result);
    // The calculation chain is gone from the parts, the content types and the workbook
    // relationships. The main content type changed from template to sheet.
    EXPECT_FALSE(parts.contains("xl/calcChain.xml"));
    const QByteArray types = zipPart(result, "[Content_Types].xml");
    EXPECT_FALSE(types.contains("calcChain"));
    EXPECT_FALSE(types.contains("template.main"));
    EXPECT_TRUE(types.contains("spreadsheetml.sheet.main+xml"));
    EXPECT_FALSE(zipPart(result, "xl/_rels/workbook.xml.rels").contains("calcChain"));
}

// Each template is broken in a different way: not a zip, no workbook, an empty sheets list, a
// sheet part dropped with a null QByteArray, and truncated sheet XML.
TEST_F(XlsxTemplate, BadTemplatesGiveTheirMessage) {
    QFile notZip(temp.filePath("broken-not-zip.xlsx"));
    notZip.open(QIODevice::WriteOnly);
    notZip.write("Это не книга");
    notZip.close();
    const QString noBook = temp.filePath("broken-no-book.xlsx");
    writeZip(noBook, {{"readme.txt", "нет книги"}});
    const QString noSheets = makeTemplate(
        "broken-no-sheets.xlsx",
        {{"xl/workbook.xml",
          "<?xml version=\"1.0\"?><workbook "
          "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheets/></workbook>"}});
    const QString noSheetPart =
        makeTemplate("broken-no-sheet-part.xlsx", {{"xl/worksheets/sheet1.xml", QByteArray()}});
    const QString badXml =
        makeTemplate("broken-sheet-xml.xlsx", {{"xl/worksheets/sheet1.xml", "<worksheet><sheetData>"}});
    const QString missing = temp.filePath("нет такого.xlsx");

    struct Case {
        QString path, cause;
    } cases[] = {
        {notZip.fileName(), "Файл не является книгой Excel (.xlsx): Not a zip archive"},
        {noBook, "В файле нет книги Excel (.xlsx)."},
        {noSheets, "В книге нет первого листа."},
        {noSheetPart, "В книге нет первого листа."},
        {badXml, "Раздел книги xl/worksheets/sheet1.xml поврежден."},
    };
    VarArray a(1, 1);
    a(1, 1) = 1;
    for (const Case& c : cases) {
        // Every message starts with the file's path, followed by its own cause after CRLF.
        EXPECT_EQ(messageOrEmpty([&] { ArrayToFileXLS(c.path, 1, 2, {}, a, 1, 1); }),
                  "Не удалось открыть файл \"" + c.path + "\"!\r\n" + c.cause);
    }
    // A missing template gets a separate message, without the cause line.
    EXPECT_EQ(messageOrEmpty([&] { ArrayToFileXLS(missing, 1, 2, {}, a, 1, 1); }),
              "Не найден файл шаблона \"" + missing + "\"!");
    // Nothing was opened, and nothing half-written is left behind.
    EXPECT_TRUE(dialogs.opened().isEmpty());
    // No dialog opened a result, and the output folder holds no files.
    EXPECT_TRUE(QDir(tempFolder()).entryList(QDir::Files).isEmpty());
}

// The report's own template with the blocks and values a report may bring; every result is
// then opened by LibreOffice in one run.
TEST_F(XlsxTemplate, ReportTemplateWithEveryBlockOpensInTheSpreadsheetProgram) {
    const QString tmpl = reportTemplate();
    ASSERT_TRUE(QFileInfo::exists(tmpl)) << tmpl.toStdString();
    // 199 letters plus two emoji make 203 UTF-16 units. Cutting to 200 characters keeps the first
    // emoji whole, which gives emoji.left(201) followed by "...".
    const QString emoji = QString(199, QChar(u'ж')) + "😀😀";
    const QString tricky = "A&B <c> \"d\" 'e' 😀";
    struct Case {
        QString name;
        int rows;
        QString param;
        // The "many" case cuts 250 letters to 200 followed by "...". An unknown placeholder name
        // leaves [Условия] in the title unchanged.
        QString title; // A1 as the program shows it
    } cases[] = {
        {"zero", 0, "[Условия]=" + period, "Отчет по ЛПУ и видам документов " + period},
        {"one", 1, "[Условия]=" + tricky, "Отчет по ЛПУ и видам документов " + tricky},
        {"many", 30, "[Условия]=" + QString(250, QChar(u'щ')),
         "Отчет по ЛПУ и видам документов " + QString(200, QChar(u'щ')) + "..."},
        {"emoji", 2, "[Условия]=" + emoji, "Отчет по ЛПУ и видам документов " + emoji.left(201) + "..."},
        {"noplaceholder", 2, "[Нет такого]=x", "Отчет по ЛПУ и видам документов [Условия]"},
    };
    QStringList files;
    for (const Case& c : cases) {
        VarArray a(std::max(c.rows, 1), 3);
        for (int r = 1; r <= c.rows; ++r) {
            // The first row carries the tricky text. Column 3 is filled only in odd rows, so row 1
            // gives 1.5, row 29 gives 43.5, and row 30 is empty.
            a(r, 1) = r == 1 ? QVariant(tricky) : QVariant(r);
            a(r, 2) = QString("Организация %1").arg(r);
            a(r, 3) = r % 2 ? QVariant(r * 1.5) : QVariant();
        }
        const QString path = out(c.name + ".xlsx");
        FillXlsxTemplate(tmpl, path, 1, 2, c.param, a, c.rows, 3);
        const Book b = readBook(path);
        EXPECT_TRUE(b.sheet.ordered()) << c.name.toStdString();
        // With n rows, the dimension spans A1:C(n+1). With zero rows, only the title merged over
        // A1:B1 remains.
        EXPECT_EQ(b.sheet.cells["A1"].text, c.title) << c.name.toStdString();
        // The title is merged over the first two columns.
        EXPECT_EQ(b.sheet.dimension, c.rows ? QString("A1:C%1").arg(c.rows + 1) : QString("A1:B1"))
            << c.name.toStdString();
        for (int r = 1; r <= c.rows; ++r)
            EXPECT_TRUE(b.borderOf(b.sheet.cells[QString("C%1").arg(r + 1)].style).thin());
        files << path;
    }
    // CutParamValue makes the same cut on its own that the title shows.
    EXPECT_EQ(CutParamValue(emoji), emoji.left(201) + "...");

    const QString converted = temp.filePath("csv");
    QDir().mkpath(converted);
    QString log;
    const auto csv =
        convertWithLibreOffice(files, "csv:Text - txt - csv (StarCalc):44,34,76,1", converted, &log);
    // All files are converted in one LibreOffice run, and `csv` maps each input path to its CSV
    // file. The log is printed when a conversion is missing.
    ASSERT_EQ(csv.size(), files.size()) << log.toStdString();
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QList<QStringList> rows = readCsv(csv[files[i]]);
        ASSERT_FALSE(rows.isEmpty()) << files[i].toStdString();
        EXPECT_EQ(rows[0].value(0), cases[i].title);
        // One CSV row for the title and one for each block row, so a zero-row report leaves no
        // data row.
        EXPECT_EQ(rows.size(), 1 + cases[i].rows) << files[i].toStdString();
        if (cases[i].rows > 0) {
            EXPECT_EQ(rows[1], (QStringList{tricky, "Организация 1", "1.5"}));
        }
        if (cases[i].rows >= 30) {
            // CSV row 29 is block row 29.
            EXPECT_EQ(rows[29], (QStringList{"29", "Организация 29", "43.5"}));
            EXPECT_EQ(rows[30], (QStringList{"30", "Организация 30", ""}));
        }
    }
}

// Spreadsheet programs size a row to its wrapped text only when a value is typed: the writer
// gives the rows their height, unless the template fixed the height of its row.
TEST_F(XlsxTemplate, RowsOfWrappedTextAreAsHighAsTheirText) {
    VarArray a(3, 3);
    a(1, 2) = QString("Медицинская организация");
    a(2, 2) = QString("Государственное бюджетное учреждение здравоохранения ").repeated(3);
    a(2, 3) = 12.0;
    a(3, 2) = QString("ИТОГО");
    a(3, 3) = QString(QString("1234567890").repeated(10)); // one long word, broken over lines
    const QString path = out("report.xlsx");
    FillXlsxTemplate(reportTemplate(), path, 1, 2, {}, a, 3, 3);
    const Sheet s = readBook(path).sheet;
    // The first block row holds short text, so it gets no height of its own.
    EXPECT_FALSE(s.rowHeights.contains(2));
    EXPECT_GE(s.rowHeights.value(3), 60);
    EXPECT_GE(s.rowHeights.value(4), 60);
    // The long wrapped texts make rows 3 and 4 high, and the height has an upper limit of 409.
    EXPECT_LE(s.rowHeights.value(4), 409);

    // The test template's data row is 20 points high, and so are its copies.
    const QString fixed = out("fixed.xlsx");
    FillXlsxTemplate(makeTemplate("fixed-row.xlsx"), fixed, 1, 2, {}, a, 3, 3);
    const Sheet f = readBook(fixed).sheet;
    // The test template fixes its data row at 20 points, and every copy keeps that height.
    for (int row = 2; row <= 4; ++row)
        EXPECT_EQ(f.rowHeights.value(row), 20) << row;
}

TEST_F(XlsxTemplate, TheWholeRoutineOpensANewFileEachTime) {
    VarArray a(2, 2);
    a(1, 1) = QString("Заголовок");
    a(2, 2) = 7;
    const QString first = ArrayToFileXLS(reportTemplate(), 1, 2, "[Условия]=" + period, a, 2, 2);
    const QString second = ArrayToFileXLS(reportTemplate(), 1, 2, "[Условия]=" + period, a, 2, 2);
    // The file is named after the report. The second run finds the first file and adds "-0".
    EXPECT_EQ(QFileInfo(first).fileName(), "Отчет по ЛПУ и видам документов.xlsx");
    EXPECT_EQ(QFileInfo(second).fileName(), "Отчет по ЛПУ и видам документов-0.xlsx");
    // Both results were opened, in order, and the busy state is back to zero.
    EXPECT_EQ(dialogs.opened(), (QStringList{first, second}));
    EXPECT_EQ(dialogs.busyDepth(), 0);
    // Block row 2, column 2 lands on B3, because the block starts at sheet row 2.
    EXPECT_EQ(readBook(second).sheet.cells["B3"].text, "7");
}

} // namespace
