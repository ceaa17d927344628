// The pictures of the statistics window and of the workbooks the client prints, as the
// spreadsheet program prints them (LibreOffice to PDF, pdftoppm to PNG).

#include "tools/screenshots/ReportPictures.h"

#include "core/Clock.h"
#include "core/DM1.h"
#include "reports/ListExport.h"
#include "reports/Stat.h"
#include "reports/SummaryReports.h"
#include "widgets/DateEdit.h"
#include "widgets/HtmlView.h"
#include "workspace/DocumentView.h"
#include "workspace/Folders.h"
#include "workspace/MainColumns.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <iostream>
#include <stdexcept>

namespace {

// Throws std::runtime_error on a null image or a failed write; takeReportPictures catches nothing,
// so the caller receives it.
void save(const QImage& image, const QString& path) {
    if (image.isNull() || !image.save(path, "PNG"))
        throw std::runtime_error("cannot write " + path.toStdString());
    std::cout << "wrote " << path.toStdString() << "\n";
}

// Channels are merged so the thrown message carries the program's error output too; a program that
// cannot start, runs past 180000 ms (three minutes) or exits with a nonzero code throws.
void run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(180000) || p.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed: " + p.readAll().toStdString());
}

// The statistics window over the whole history of the demo, grabbed; then its "Печать".
void statistics(const QString& outDir, const QString& book) {
    // prepare() runs before edDate1 is cleared, so the empty start date leaves the period open and
    // the filter covers every date; the window takes the available screen less 200 pixels at the
    // bottom.
    TfmStat w;
    w.prepare();
    w.edDate1->clear();
    w.setGeometry(w.screen()->availableGeometry().adjusted(0, 0, 0, -200));
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        throw std::runtime_error("the statistics window was not shown");
    // The filter is applied and given 800 ms to draw before the grab; the workbook is then written
    // from the same model, with a heading built from the filter and kind now shown.
    w.btnFilter->click();
    QTest::qWait(800);
    save(w.screen()->grabWindow(0, w.x(), w.y(), w.width(), w.height()).toImage(),
         outDir + QStringLiteral("/statistics.png"));
    vesk::WriteListXlsx(*w.model, vesk::StatPrintHeading(w.filter(), w.cbKind->currentText(), *w.model),
                        book);
}

// "Печать списка" of the registered documents, as the main window of the logged-in user lists them.
void documentList(const vesk::Period& period, const QString& book) {
    fb::Query q(DM->Database, DM->Transaction);
    // The one index chooses both the folder's statement and its caption in FolderCaptions, so the
    // heading names the listed folder.
    const int folder = 5;
    vesk::OpenStatement(
        q, vesk::ws::FolderStatement({folder, period.from, period.to, {}}, vesk::ws::FolderUser::current()));
    // The columns of the main window's grid, so the workbook lists what that grid shows.
    const vesk::DataSetModel model(q, vesk::ws::MainGridColumns());
    const vesk::ListHeading heading =
        vesk::ws::DocumentListHeading(vesk::ws::FolderCaptions().value(folder), period.from, period.to, {});
    vesk::WriteListXlsx(model, heading, book);
}

// "Печать текста ЭМД" of a consultation protocol of the folder, printed to a PDF printer.
void printedDocument(const vesk::Period& period, const QString& pdf) {
    fb::Query q(DM->Database, DM->Transaction);
    vesk::OpenStatement(
        q, vesk::ws::FolderStatement({0, period.from, period.to, {}}, vesk::ws::FolderUser::current()));
    int row = 0;
    // The first row of kind "169" is taken; when none matches, row ends equal to recordCount and
    // the function throws.
    while (row < q.recordCount() && q.at(row, QStringLiteral("KIND")).asString() != QLatin1String("169"))
        ++row;
    if (row == q.recordCount())
        throw std::runtime_error("no consultation protocol in the folder");
    // ShowCurrentDocument draws the query's current record, so the chosen row is made current
    // first.
    q.setRecNo(row);
    vesk::widgets::HtmlView view;
    view.resize(1000, 800);
    vesk::ws::ShowCurrentDocument(q, &view);
    if (!view.waitLoaded())
        throw std::runtime_error("the document was not drawn");
    // This PDF comes from Qt's own printer, not from LibreOffice; it is rasterised later by the
    // same page step.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    vesk::ws::PrintViewAsPdf(&view, &printer);
}

void peldList(const vesk::Period& period, const QString& book) {
    fb::Query q(DM->Database, DM->Transaction);
    vesk::OpenStatement(q, vesk::PeldStatement(period));
    const vesk::DataSetModel model(q, vesk::PeldColumns(q));
    vesk::WriteListXlsx(model, vesk::PeldHeading(period, &q), book);
}

} // namespace

void takeReportPictures(const QString& outDir, const QString& reportTemplate) {
    // The workbooks, PDFs, page images and the office profile all live here and are removed when
    // the function returns.
    QTemporaryDir temp;
    // VESK_KEEP_TEST_FILES=1 keeps the workbooks and the PDFs for a closer look.
    temp.setAutoRemove(!qEnvironmentVariableIsSet("VESK_KEEP_TEST_FILES"));
    // The demo's documents are of the last weeks.
    const vesk::Period period{vesk::today().addMonths(-2), vesk::today()};
    // Each pair is the picture's name and the workbook's path; the indices 0 to 3 below tie each
    // generator to its workbook.
    const std::pair<QString, QString> books[] = {
        {QStringLiteral("statistics-print"), temp.filePath(QStringLiteral("Статистика.xlsx"))},
        {QStringLiteral("document-list-print"), temp.filePath(QStringLiteral("Список документов.xlsx"))},
        {QStringLiteral("summary-report"), temp.filePath(vesk::SummaryTemplateName())},
        {QStringLiteral("peld-report"), temp.filePath(vesk::PeldFileName(period) + QStringLiteral(".xlsx"))},
    };
    statistics(outDir, books[0].second);
    documentList(period, books[1].second);
    // The progress callback does nothing; only the block's data, rows and columns fill the
    // template.
    const vesk::SummaryBlock b = vesk::BuildSummary(period, [](const QString&) {});
    vesk::FillXlsxTemplate(reportTemplate, books[2].second, 1, 2,
                           QStringLiteral("[Условия]=") + vesk::PeriodText(period), b.data, b.rows, b.cols);
    peldList(period, books[3].second);

    // When soffice is not found on the PATH, the bare name libreoffice is handed to QProcess to
    // look up.
    QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty())
        office = QStringLiteral("libreoffice");
    // A profile of its own inside the temporary directory, given as a file URL, keeps the
    // conversion away from the user's LibreOffice profile.
    QStringList args{QStringLiteral("-env:UserInstallation=") +
                         QUrl::fromLocalFile(temp.filePath("profile")).toString(),
                     QStringLiteral("--headless"),
                     QStringLiteral("--convert-to"),
                     QStringLiteral("pdf"),
                     QStringLiteral("--outdir"),
                     temp.path()};
    // All four workbooks go through one run; each PDF lands in temp.path() under the workbook's
    // name, with the extension replaced by pdf.
    for (const auto& [name, book] : books)
        args << book;
    run(office, args);
    // The first page of each, whole, as a person holds it; of the document list also the second,
    // the next columns beside its first ones.
    const auto page = [&](const QString& pdf, int n, const QString& name) {
        // Only page n, at 60 dots per inch; -singlefile makes pdftoppm write name.png without a
        // page number, which is the file read back below.
        run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-f"),
             QString::number(n), QStringLiteral("-l"), QString::number(n), QStringLiteral("-singlefile"), pdf,
             temp.filePath(name)});
        // save throws when pdftoppm left no readable image; the picture is written into outDir
        // under the same name.
        save(QImage(temp.filePath(name + QStringLiteral(".png"))), outDir + QLatin1Char('/') + name + ".png");
    };
    // completeBaseName removes only the last extension, so "Список документов.xlsx" is looked up
    // as "Список документов.pdf".
    for (const auto& [name, book] : books)
        page(temp.filePath(QFileInfo(book).completeBaseName() + QStringLiteral(".pdf")), 1, name);
    // The document list's second page, its further columns, under a picture name of its own.
    page(temp.filePath(QFileInfo(books[1].second).completeBaseName() + QStringLiteral(".pdf")), 2,
         QStringLiteral("document-list-print-2"));
    const QString printed = temp.filePath(QStringLiteral("document-print.pdf"));
    // Printed after the conversion and on its own, since it reaches the PDF through QPrinter
    // rather than through LibreOffice.
    printedDocument(period, printed);
    page(printed, 1, QStringLiteral("document-print"));
}
