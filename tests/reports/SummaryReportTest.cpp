// The summary reports: the counts against the report's per-organisation statements run as they
// stand, the whole command into the template, the PELD list and the period dialog's rules.

#include "core/Clock.h"
#include "core/Config.h"
#include "core/Errors.h"
#include "reports/SummaryReports.h"
#include "reports/XlsxRefs.h"
#include "tests/reports/ReportsFixture.h"
#include "tests/reports/XlsxRead.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

using namespace vesk;
using namespace vesk::test;

namespace {

// Formats a date as day.month.year, the form the statements and the period text use.
QString d(const QDate& date) {
    return date.toString("dd.MM.yyyy");
}

// The report as first written: four statements per organisation and four for the total row,
// with the dates in the text.
SummaryBlock plainSummary(const Period& p) {
    // Kinds are read ordered by id and organisations by full name; the concatenated heading is
    // null for a kind without a name, which leaves its heading cell empty.
    fb::Query q(DM->Database, DM->Transaction);
    auto open = [&](const QString& sql) {
        q.close();
        q.setSql(sql);
        q.open();
    };
    open("SELECT ID, ID||' '||NAME NAME FROM S_KIND order by 1");
    QStringList kinds, headings;
    for (int r = 0; r < q.recordCount(); ++r)
        kinds << q.at(r, 0).asString(), headings << q.at(r, 1).asString();
    open("SELECT ID, FULLNAME FROM S_ORGANIZATION order by FULLNAME");
    QStringList ids, names;
    for (int r = 0; r < q.recordCount(); ++r)
        ids << q.at(r, 0).asString(), names << q.at(r, 1).asString();
    // The block is 1-based: row 1 holds the headings, then one row per organisation, then the
    // total. Columns 1 and 2 hold the id and name, each kind takes four columns from column 3, and
    // three totals close the row. Four kinds and three organisations give 5 rows and 21 columns.
    SummaryBlock b;
    b.rows = int(ids.size()) + 2;
    b.cols = 4 * int(kinds.size()) + 5;
    b.data = VarArray(b.rows, b.cols);
    b.data(1, 2) = QString("Медицинская организация");
    for (int k = 0; k < kinds.size(); ++k) {
        b.data(1, 4 * k + 3) = headings[k];
        b.data(1, 4 * k + 4) = QString("граждан, направленных в ВЕСК");
        b.data(1, 4 * k + 5) = QString("зарегистрированных в ВЕСК");
        b.data(1, 4 * k + 6) = QString("граждан");
    }
    b.data(1, b.cols - 2) = QString("ВСЕГО отправлено без ошибочных");
    b.data(1, b.cols - 1) = QString("ВСЕГО зарегистрировано");
    b.data(1, b.cols) = QString("ВСЕГО без ответа");
    QString period;
    // The end date is compared with the following day, so the whole last day counts: an end of
    // 31.03.2024 keeps TS below 01.04.2024.
    if (p.from.isValid())
        period += "and TS>='" + d(p.from) + "' ";
    if (p.to.isValid())
        period += " and TS<'" + d(p.to.addDays(1)) + "' ";
    auto row = [&](int i, const QString& filter) {
        // A count the statements do not give is 0.
        for (int c = 3; c < b.cols - 2; ++c)
            b.data(i, c) = 0.0;
        const QString s = filter.isEmpty() ? QString() : " and " + filter;
        // Only documents not marked '+' and sent after the start of 2020 are counted, each by its
        // distinct number, organisation and kind.
        const QString base = "FROM EMD WHERE semd_beta<>'+' and TS_SEND>'01.01.2020' ";
        const QString key = "count(distinct DOCUMENTNUMBER||'-'||ORGANIZATION||'-'||KIND) cL";
        // Part 0 counts sent documents and part 1 only registered ones (EMDRID set). Each part
        // fills documents then distinct citizens: for the kind at index 1, columns 7 and 8, then 9
        // and 10.
        for (int part = 0; part < 2; ++part) {
            open("SELECT kind, " + key + ", count(distinct P_SNILS) cP " + base +
                 (part ? "and EMDRID is not null " : "") + period + s + " group by kind");
            for (int r = 0; r < q.recordCount(); ++r) {
                const int k = int(kinds.indexOf(q.at(r, 0).asString()));
                // A kind missing from S_KIND has no columns; its documents reach only the three
                // total columns.
                if (k < 0)
                    continue;
                b.data(i, 4 * k + 3 + 2 * part) = q.at(r, 1).asDouble();
                b.data(i, 4 * k + 4 + 2 * part) = q.at(r, 2).asDouble();
            }
        }
        // Sent without errors: either no response yet or a registration id.
        open("SELECT " + key + " " + base + "and (TS_RESPONSE is null or EMDRID is not null) " + period + s);
        b.data(i, b.cols - 2) = q.at(0, 0).asDouble();
        open("SELECT " + key + " " + base + "and EMDRID is not null " + period + s);
        b.data(i, b.cols - 1) = q.at(0, 0).asDouble();
        // The documents without a response are the difference of the two totals, stored as int;
        // the tests expect this cell to hold an Int.
        b.data(i, b.cols) = int(b.data(i, b.cols - 2).toDouble()) - int(b.data(i, b.cols - 1).toDouble());
    };
    for (int i = 1; i <= ids.size(); ++i) {
        b.data(i + 1, 1) = ids[i - 1];
        b.data(i + 1, 2) = names[i - 1];
        // Each organisation row is filtered by its id; the total row gets no filter, so it also
        // counts organisations without a row and counts a citizen of two organisations once.
        row(i + 1, "(ORGANIZATION='" + ids[i - 1] + "')");
    }
    b.data(b.rows, 2) = QString("ИТОГО");
    row(b.rows, {});
    return b;
}

// Invalid, null and empty-string cells count as one empty value, so a cell left unset and one set
// to "" compare equal.
bool empty(const QVariant& v) {
    return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

QString show(const QVariant& v) {
    return empty(v) ? QString("(пусто)") : v.toString();
}

void expectSame(const SummaryBlock& ours, const SummaryBlock& plain, const QString& what) {
    // Sizes are asserted first, so the cell loop never reads outside either block.
    ASSERT_EQ(ours.rows, plain.rows);
    ASSERT_EQ(ours.cols, plain.cols);
    for (int r = 1; r <= ours.rows; ++r)
        for (int c = 1; c <= ours.cols; ++c)
            EXPECT_EQ(show(ours.data(r, c)).toStdString(), show(plain.data(r, c)).toStdString())
                << what.toStdString() << " row " << r << " column " << c;
}

class SummaryReport : public ReportsFixture {};

TEST_F(SummaryReport, CountsAreThoseOfThePerOrganisationStatements) {
    addManyDocuments();
    // Open and closed periods, and two single days, for the "to" bound's following-day comparison.
    const Period periods[] = {
        {},
        {QDate(2024, 3, 1), QDate(2024, 3, 31)},
        {QDate(2024, 3, 1), {}},
        {{}, QDate(2024, 3, 31)},
        {QDate(2024, 3, 15), QDate(2024, 3, 15)},
        {QDate(2024, 3, 1), QDate(2024, 3, 1)},
    };
    QStringList statuses;
    for (const Period& p : periods) {
        // The status texts of every run are collected; only the first run's four are checked
        // below.
        const SummaryBlock ours = BuildSummary(p, [&](const QString& s) { statuses << s; });
        expectSame(ours, plainSummary(p), PeriodText(p));
    }

    // Four kinds, three organisations by full name, the total row.
    const SummaryBlock b = BuildSummary({}, [](const QString&) {});
    // Four kinds give 4 × 4 + 5 columns; three organisations give three rows plus the heading and
    // total rows.
    EXPECT_EQ(b.cols, 4 * 4 + 5);
    EXPECT_EQ(b.rows, 3 + 2);
    EXPECT_EQ(b.data(1, 3).toString(), "169 Протокол консультации");
    EXPECT_TRUE(empty(b.data(1, 15))) << "kind 7 has no name";
    EXPECT_EQ(b.data(1, 19).toString(), "ВСЕГО отправлено без ошибочных");
    // Rows follow the full names, so ORG2 comes before ORG1.
    EXPECT_EQ(b.data(2, 1).toString(), "ORG2");
    EXPECT_EQ(b.data(3, 1).toString(), "ORG1");
    EXPECT_EQ(b.data(4, 1).toString(), "ORG3");
    EXPECT_EQ(b.data(5, 2).toString(), "ИТОГО");
    EXPECT_TRUE(empty(b.data(5, 1)));
    // The organisation without documents: 0 in every count.
    for (int c = 3; c <= 18; ++c) {
        EXPECT_EQ(b.data(4, c).typeId(), QMetaType::Double) << c;
        EXPECT_EQ(b.data(4, c).toDouble(), 0) << c;
    }
    EXPECT_EQ(b.data(4, 19).toDouble(), 0);
    EXPECT_EQ(b.data(4, 21).toInt(), 0);
    EXPECT_EQ(b.data(4, 21).typeId(), QMetaType::Int);
    // Documents of an organisation without a row and of a kind without a row count in the
    // total's last columns only; a citizen of two organisations counts once in the total.
    const double rowsSent = b.data(2, 19).toDouble() + b.data(3, 19).toDouble();
    EXPECT_GT(b.data(5, 19).toDouble(), rowsSent);
    EXPECT_LT(b.data(5, 4).toDouble(), b.data(2, 4).toDouble() + b.data(3, 4).toDouble());
    // One status per organisation as "i из n", then the total.
    EXPECT_EQ(statuses.mid(0, 4), (QStringList{"1 из 3", "2 из 3", "3 из 3", "Подсчет ИТОГО..."}));
}

TEST_F(SummaryReport, CancelledPeriodDoesNothing) {
    FixedClock clock(QDate(2024, 5, 17));
    QStringList statuses;
    // Without forms.answer the period dialog is cancelled, so both reports return an empty path,
    // show no status and open nothing.
    EXPECT_EQ(RunSummaryReport([&](const QString& s) { statuses << s; }), QString());
    loginAsPeldAccount();
    EXPECT_EQ(RunPeldReport([&](const QString& s) { statuses << s; }), QString());
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(dialogs.opened().isEmpty());
    // Offered: from the first of January to today.
    EXPECT_EQ(forms.offered, (QList<std::pair<QDate, QDate>>{{QDate(2024, 1, 1), QDate(2024, 5, 17)},
                                                             {QDate(2024, 1, 1), QDate(2024, 5, 17)}}));
    EXPECT_EQ(forms.titles, (QStringList{QString(), QString()}));
}

TEST_F(SummaryReport, TheReportFillsTheTemplateBesideTheProgram) {
    addManyDocuments();
    // The program path points at the build's app directory, so the report finds its template
    // beside it.
    setProgramPath(QStringLiteral(VESK_BINARY_DIR "/app/vesk"));
    forms.answer = std::pair{QDate(2024, 3, 1), QDate(2024, 3, 31)};
    QStringList statuses;
    const QString path = RunSummaryReport([&](const QString& s) { statuses << s; });
    setProgramPath({});
    // The status begins with the start message and ends cleared with an empty text.
    EXPECT_EQ(statuses,
              (QStringList{"Начало обработки...", "1 из 3", "2 из 3", "3 из 3", "Подсчет ИТОГО...", ""}));
    EXPECT_EQ(dialogs.opened(), QStringList{path});
    EXPECT_EQ(dialogs.busyDepth(), 0);

    const SummaryBlock expected = plainSummary({QDate(2024, 3, 1), QDate(2024, 3, 31)});
    const Book book = readBook(path);
    EXPECT_EQ(book.sheet.cells["A1"].text, "Отчет по ЛПУ и видам документов с 01.03.2024 по 31.03.2024");
    EXPECT_EQ(book.sheet.dimension, "A1:U6");
    for (int r = 1; r <= expected.rows; ++r)
        for (int c = 1; c <= expected.cols; ++c) {
            // Row 1 of the sheet holds the title, so block cell (r, c) lands in sheet row r + 1;
            // 21 columns and 6 rows make A1:U6. Every block cell has a thin border.
            const QString ref = xlsx::cellName(c, r + 1);
            EXPECT_EQ(book.sheet.cells[ref].text.toStdString(),
                      (empty(expected.data(r, c)) ? QString() : expected.data(r, c).toString()).toStdString())
                << ref.toStdString();
            EXPECT_TRUE(book.borderOf(book.sheet.cells[ref].style).thin()) << ref.toStdString();
        }

    // The spreadsheet program opens it with these values and prints it.
    const QString outDir = temp.filePath("converted");
    QDir().mkpath(outDir);
    QString log;
    const auto csv =
        convertWithLibreOffice({path}, "csv:Text - txt - csv (StarCalc):44,34,76,1", outDir, &log);
    ASSERT_EQ(csv.size(), 1) << log.toStdString();
    const QList<QStringList> rows = readCsv(csv.first());
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[1].value(1), "Медицинская организация");
    EXPECT_EQ(rows[2].value(1), "ГАУЗ Поликлиника А");
    EXPECT_EQ(rows[3].value(1), "ГБУЗ Больница \"Б\"");
    EXPECT_EQ(rows[5].value(1), "ИТОГО");
    for (int r = 2; r <= expected.rows; ++r)
        for (int c = 3; c <= expected.cols; ++c)
            EXPECT_EQ(rows[r].value(c - 1).toStdString(),
                      (empty(expected.data(r, c)) ? QString() : expected.data(r, c).toString()).toStdString())
                << r << ":" << c;
    const auto pdf = convertWithLibreOffice({path}, "pdf", outDir, &log);
    ASSERT_EQ(pdf.size(), 1) << log.toStdString();
    QFile f(pdf.first());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A file in PDF format starts with "%PDF-".
    EXPECT_TRUE(f.read(5) == "%PDF-");
}

TEST_F(SummaryReport, MissingTemplateIsReportedAndTheStatusCleared) {
    // The program path lies in the empty temporary directory, so the template is missing there.
    setProgramPath(temp.filePath("vesk"));
    forms.answer = std::pair{QDate(2024, 3, 1), QDate()};
    QStringList statuses;
    try {
        RunSummaryReport([&](const QString& s) { statuses << s; });
        ADD_FAILURE() << "no message";
    } catch (const MessageError& e) {
        EXPECT_EQ(e.message(), "Не найден файл шаблона \"" + temp.filePath(SummaryTemplateName()) + "\"!");
    }
    setProgramPath({});
    // Even on the error the last status is empty, the busy state is back to zero and no file is
    // opened.
    EXPECT_EQ(statuses.value(statuses.size() - 1), QString());
    EXPECT_EQ(dialogs.busyDepth(), 0);
    EXPECT_TRUE(dialogs.opened().isEmpty());
}

TEST_F(SummaryReport, PeldListsRegisteredPrescriptionsByDepartment) {
    const QDateTime in(QDate(2024, 3, 10), QTime(10, 0));
    int n = 0;
    auto doc = [&](const QString& dep, const QString& name, const QString& kind, const QVariant& beta,
                   const QDateTime& sent, const QString& emdrid) {
        EmdRow r;
        r.id = QString("P%1").arg(n++);
        r.ts = in;
        r.kind = kind;
        r.semdBeta = beta;
        r.tsSend = sent;
        r.emdrid = emdrid;
        r.departmentId = dep;
        r.departmentName = name;
        // n is raised before this line, so the documents alternate between ORG1 and ORG2, starting
        // with ORG1.
        r.org = n % 2 ? "ORG1" : "ORG2"; // no organisation filter
        addDoc(r);
    };
    // Only R1, R2, R3 and R8 qualify: kind 60, registered, marked '-', sent within the period,
    // with the last minute of the end day included. Aptека 1 thus has 2, and the total is 4.
    doc("1.2.643.2", "Аптека 2", "60", "-", in, "R1");
    doc("1.2.643.1", "Аптека 1", "60", "-", in, "R2");
    doc("1.2.643.1", "Аптека 1", "60", "-", in, "R3");
    doc("1.2.643.1", "Аптека 1", "60", "-", in, QString());         // not registered
    doc("1.2.643.1", "Аптека 1", "60", "+", in, "R4");              // VIMIS only
    // A null mark does not pass the '+' check either, so R5 is left out.
    doc("1.2.643.1", "Аптека 1", "60", QVariant(), in, "R5");       // no mark
    doc("1.2.643.1", "Аптека 1", "169", "-", in, "R6");             // another kind
    doc("1.2.643.1", "Аптека 1", "60", "-", in.addMonths(1), "R7"); // sent after the period
    doc("1.2.643.3", "Аптека 3", "60", "-", QDateTime(QDate(2024, 3, 31), QTime(23, 59)), "R8");

    forms.answer = std::pair{QDate(2024, 3, 1), QDate(2024, 3, 31)};
    QStringList statuses;
    loginAsPeldAccount();
    const QString path = RunPeldReport([&](const QString& s) { statuses << s; });
    EXPECT_EQ(QFileInfo(path).fileName(),
              "Отпуск по рецептам (зарегистрированные в ЭМД) с 01.03.2024 по 31.03.2024.xlsx");
    // This report shows only the start message and then clears it.
    EXPECT_EQ(statuses, (QStringList{"Начало обработки...", ""}));
    EXPECT_EQ(dialogs.opened(), QStringList{path});
    const Sheet s = readBook(path).sheet;
    EXPECT_EQ(s.cells["A1"].text, "Отпуск по рецептам (зарегистрированные в ЭМД)");
    EXPECT_EQ(s.cells["A2"].text, "Дата отправки в ВЕСК: с 01.03.2024 по 31.03.2024");
    EXPECT_EQ(s.cells["A3"].text, "OID");
    EXPECT_EQ(s.cells["B3"].text, "ПО");
    EXPECT_EQ(s.cells["C3"].text, "Количество");
    EXPECT_EQ(s.cells["A4"].text, "1.2.643.1");
    EXPECT_EQ(s.cells["B4"].text, "Аптека 1");
    EXPECT_EQ(s.cells["C4"].text, "2");
    EXPECT_EQ(s.cells["C4"].type, "n");
    EXPECT_EQ(s.cells["A5"].text, "1.2.643.2");
    EXPECT_EQ(s.cells["A6"].text, "1.2.643.3");
    // The total row closes the list, as in the other reports.
    EXPECT_TRUE(s.cells.value("A7").text.isEmpty());
    EXPECT_EQ(s.cells["B7"].text, "ИТОГО");
    EXPECT_EQ(s.cells["C7"].text, "4");
    EXPECT_EQ(s.cells["C7"].type, "n");

    // With only an end date, the file name carries only the "по" part of the period.
    forms.answer = std::pair{QDate(), QDate(2024, 3, 31)};
    EXPECT_EQ(QFileInfo(RunPeldReport([](const QString&) {})).fileName(),
              "Отпуск по рецептам (зарегистрированные в ЭМД) по 31.03.2024.xlsx");
}

// The list covers every organisation: only the database account ADM_PELD's own session gets it,
// and anyone else is refused before the period is asked.
TEST_F(SummaryReport, PeldListIsTheAccountsOnly) {
    forms.answer = std::pair{QDate(2024, 3, 1), QDate(2024, 3, 31)};
    const struct {
        const char *user, *account;
    } refused[] = {{"IVANOV", ""}, {"ADM_PELD", ""}, {"IVANOV", "ADM_PELD"}, {"ADM_PELD", "ADM_ORG1"}};
    for (const auto& r : refused) {
        login().pUser = QString::fromLatin1(r.user);
        login().pCheckedAccount = QString::fromLatin1(r.account);
        QStringList statuses;
        try {
            RunPeldReport([&](const QString& s) { statuses << s; });
            ADD_FAILURE() << r.user << " in the session of " << r.account;
        } catch (const MessageError& e) {
            EXPECT_EQ(e.message(), "Недостаточно прав для этой команды.");
        }
        EXPECT_TRUE(statuses.isEmpty());
    }
    // The refusal comes before the period dialog, so nothing was offered in any of the four runs.
    EXPECT_TRUE(forms.offered.isEmpty());
    EXPECT_TRUE(dialogs.opened().isEmpty());
    loginAsPeldAccount();
    EXPECT_FALSE(RunPeldReport([](const QString&) {}).isEmpty());
}

TEST(Period, TextsAndTheDialogRule) {
    // Both dates, the start only and the end only each give their own wording.
    EXPECT_EQ(PeriodText({QDate(2024, 1, 1), QDate(2024, 3, 31)}), "с 01.01.2024 по 31.03.2024");
    EXPECT_EQ(PeriodText({QDate(2024, 1, 1), {}}), "с 01.01.2024");
    EXPECT_EQ(PeriodText({{}, QDate(2024, 3, 31)}), "по 31.03.2024");
    // One date is enough; no date at all raises the same message the period dialog shows.
    EXPECT_NO_THROW(CheckPeriod({QDate(2024, 1, 1), {}}));
    EXPECT_NO_THROW(CheckPeriod({{}, QDate(2024, 1, 1)}));
    try {
        CheckPeriod({});
        ADD_FAILURE();
    } catch (const MessageError& e) {
        EXPECT_EQ(e.message(), "Укажите хотя бы первую или вторую дату!");
    }
}

} // namespace
