// The reports as a user prints them: each workbook is printed to PDF by LibreOffice and read back
// page by page. Every page carries the title, the period and the column titles; no number or
// date is too wide for its column ("###"); the totals the window shows are there; no page holds
// only a cut-off piece of the table.

#include "core/Config.h"
#include "reports/ListExport.h"
#include "reports/StatList.h"
#include "reports/SummaryReports.h"
#include "tests/common/OfficeConvert.h"
#include "tests/reports/ReportsFixture.h"
#include "tests/reports/XlsxRead.h"

#include <QFileInfo>
#include <QLocale>

using namespace vesk;
using namespace vesk::test;

namespace {

class PrintedReports : public ReportsFixture {};

void expectOnEveryPage(const QStringList& pages, const QStringList& texts) {
    for (qsizetype i = 0; i < pages.size(); ++i) {
        EXPECT_FALSE(pages[i].contains("###")) << "page " << i + 1 << ": " << pages[i].toStdString();
        for (const QString& t : texts)
            EXPECT_TRUE(pages[i].contains(t))
                << "page " << i + 1 << " lacks \"" << t.toStdString() << "\": " << pages[i].toStdString();
    }
}

// The locale of a machine set to C.UTF-8, as the test program's environment is.
class SystemLocale {
public:
    SystemLocale() { QLocale::setDefault(QLocale::system()); }
    ~SystemLocale() { QLocale::setDefault(russian_); }
    SystemLocale(const SystemLocale&) = delete;
    SystemLocale& operator=(const SystemLocale&) = delete;

private:
    QLocale russian_;
};

TEST_F(PrintedReports, StatisticsWithTheirTotalsOnEveryPage) {
    addManyDocuments();
    // Enough employees for several pages.
    for (int n = 0; n < 70; ++n)
        addUser(QString("EMPL%1").arg(n), QString("E%1").arg(n), "ORG1", QString("Сотрудникова-%1").arg(n));
    fb::Query q(DM->Database, DM->Transaction);
    const StatFilter filter{QDate(2024, 3, 1), QDate(2024, 3, 31), "169"};
    StatModel model;
    model.setRows(StatRows(q, filter, {"ORG1", "A1", true}));
    const StatCounts sums = StatTotals(model.rows());
    ASSERT_GT(sums[CntAll], 0);
    const QString path =
        ExportList(model, "Статистика", StatPrintHeading(filter, "Протокол консультации", model));

    const QString pdf = printedPdf(path);
    const QStringList pages = pdfPages(pdf);
    ASSERT_GE(pages.size(), 2);
    // No word smaller than 8 points on paper.
    for (const QList<double>& sizes : pdfWordSizes(pdf))
        for (double size : sizes)
            EXPECT_GE(size, 7.9);
    expectOnEveryPage(pages,
                      {"Статистика",
                       "Дата запроса: с 01.03.2024 по 31.03.2024; вид документа: Протокол консультации",
                       "Пользователь", "ФИО", "Должность", "Подразделение", "ошибкой"});
    // The totals row closes the last page: "ВСЕГО:" and the sums in their columns.
    QStringList total{"ВСЕГО:"};
    for (qint64 sum : sums)
        total << QString::number(sum);
    EXPECT_TRUE(pages.last().contains(total.join(' '))) << pages.last().toStdString();
    // Every row with its counters.
    const QString all = pages.join('\n');
    for (const StatRow& r : model.rows()) {
        QStringList line{r.fio.toString(), r.dol.toString(), r.departmentId.toString()};
        for (qint64 c : r.counts)
            line << QString::number(c);
        EXPECT_TRUE(all.contains(line.join(' ').trimmed())) << line.join(' ').toStdString();
    }
}

TEST_F(PrintedReports, PeldListWithItsPeriodOrSayingThereIsNothing) {
    EmdRow r;
    r.ts = QDateTime(QDate(2024, 3, 10), QTime(10, 0));
    r.tsSend = r.ts;
    r.kind = "60";
    r.departmentId = "1.2.643.5.1.13.13.12.2.42.4128.0.1";
    r.departmentName =
        "Аптечный пункт № 1 ГАУЗ \"Областная поликлиника\" (отпуск льготных лекарственных препаратов)";
    // Three registered in two departments.
    for (int n = 0; n < 3; ++n) {
        r.id = QString("P%1").arg(n);
        r.emdrid = QString("R%1").arg(n);
        if (n == 2) {
            r.departmentId = "1.2.643.5.1.13.13.12.2.42.4128.0.2";
            r.departmentName = "Аптечный пункт № 2";
        }
        addDoc(r);
    }
    loginAsPeldAccount();
    forms.answer = std::pair{QDate(2024, 3, 1), QDate(2024, 3, 31)};
    const QString filled = RunPeldReport([](const QString&) {});
    forms.answer = std::pair{QDate(2023, 1, 1), QDate(2023, 1, 31)};
    const QString empty = RunPeldReport([](const QString&) {});

    const QStringList pages = pdfPages(printedPdf(filled));
    ASSERT_EQ(pages.size(), 1);
    expectOnEveryPage(pages,
                      {"Отпуск по рецептам (зарегистрированные в ЭМД)",
                       "Дата отправки в ВЕСК: с 01.03.2024 по 31.03.2024", "OID ПО Количество",
                       "1.2.643.5.1.13.13.12.2.42.4128.0.1", " 2\n", "Аптечный пункт № 2 1\n", "ИТОГО 3"});
    const QStringList none = pdfPages(printedPdf(empty));
    ASSERT_EQ(none.size(), 1);
    expectOnEveryPage(none, {"Отпуск по рецептам (зарегистрированные в ЭМД)",
                             "Дата отправки в ВЕСК: с 01.01.2023 по 31.01.2023", "OID ПО Количество",
                             "Нет данных за период"});
}

// Under the C locale of the machine the dates of the title and the file names are the Russian
// dd.MM.yyyy all the same. Each printed page of the report by organisations and kinds holds whole
// kinds beside the organisations and under the title, which every page repeats.
TEST_F(PrintedReports, SummaryPagesHoldWholeKindsAndDatesStayRussianUnderTheCLocale) {
    ASSERT_EQ(qgetenv("LC_ALL"), "C.UTF-8");
    const SystemLocale systemLocale;
    ASSERT_EQ(QLocale().language(), QLocale::C);
    addManyDocuments();
    setProgramPath(QStringLiteral(VESK_BINARY_DIR "/app/vesk"));
    forms.answer = std::pair{QDate(2024, 3, 1), QDate(2024, 3, 31)};
    const QString path = RunSummaryReport([](const QString&) {});
    loginAsPeldAccount();
    const QString peld = RunPeldReport([](const QString&) {});
    setProgramPath({});
    EXPECT_EQ(readBook(path).sheet.cells["A1"].text,
              "Отчет по ЛПУ и видам документов с 01.03.2024 по 31.03.2024");
    EXPECT_EQ(QFileInfo(peld).fileName(),
              "Отпуск по рецептам (зарегистрированные в ЭМД) с 01.03.2024 по 31.03.2024.xlsx");

    // Four kinds, two to a page, then the totals: three pages.
    const SummaryBlock b = BuildSummary({QDate(2024, 3, 1), QDate(2024, 3, 31)}, [](const QString&) {});
    const QStringList pages = pdfPages(printedPdf(path));
    ASSERT_EQ(pages.size(), 3);
    expectOnEveryPage(
        pages, {"Отчет по ЛПУ и видам документов", "01.03.2024", "31.03.2024", "Медицинская организация"});
    const QStringList headings[] = {{"169 Протокол", "24 Исследование"}, {"55 Направление"}, {"ошибочных"}};
    for (int p = 0; p < 3; ++p) {
        expectOnEveryPage({pages[p]}, headings[p]);
        // Every row with the numbers of the page's columns, 0 where nothing was counted.
        for (int row = 2; row <= b.rows; ++row) {
            QStringList line{b.data(row, 2).toString()};
            for (int c = 3 + 8 * p; c <= std::min(b.cols, 10 + 8 * p); ++c)
                line << b.data(row, c).toString();
            EXPECT_TRUE(pages[p].contains(line.join(' ')))
                << line.join(' ').toStdString() << " on page " << p + 1;
        }
    }
    EXPECT_FALSE(pages[1].contains("169 Протокол"));
}

} // namespace
