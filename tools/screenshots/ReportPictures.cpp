// The pictures of the statistics window and of the summary report as the spreadsheet program
// prints it (LibreOffice to PDF, pdftoppm to PNG).

#include "tools/screenshots/ReportPictures.h"

#include "core/Clock.h"
#include "reports/Stat.h"
#include "reports/SummaryReports.h"
#include "workspace/DateEdit.h"

#include <QDir>
#include <QImage>
#include <QLocale>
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

void save(const QImage& image, const QString& path) {
    if (image.isNull() || !image.save(path, "PNG"))
        throw std::runtime_error("cannot write " + path.toStdString());
    std::cout << "wrote " << path.toStdString() << "\n";
}

void run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(180000) || p.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed: " + p.readAll().toStdString());
}

// The page without its empty margins.
QImage cropped(const QImage& page) {
    QImage img = page.convertToFormat(QImage::Format_RGB32);
    int left = img.width(), top = img.height(), right = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qGray(line[x]) < 245) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    }
    if (right < 0)
        return img;
    return img.copy(QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(-16, -16, 16, 16));
}

} // namespace

void takeReportPictures(const QString& outDir, const QString& reportTemplate) {
    {
        TfmStat w;
        w.prepare();
        w.edDate1->clear(); // the whole history of the demo
        w.setGeometry(w.screen()->availableGeometry().adjusted(0, 0, 0, -200));
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            throw std::runtime_error("the statistics window was not shown");
        w.btnFilter->click();
        QTest::qWait(800);
        save(w.screen()->grabWindow(0, w.x(), w.y(), w.width(), w.height()).toImage(),
             outDir + QStringLiteral("/statistics.png"));
    }

    // Dates as a Russian desktop writes them; the demo's documents are of the last weeks.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const vesk::Period period{vesk::today().addMonths(-2), vesk::today()};
    const vesk::SummaryBlock b = vesk::BuildSummary(period, [](const QString&) {});
    QTemporaryDir temp;
    // VESK_KEEP_TEST_FILES=1 keeps the workbook and the PDF for a closer look.
    temp.setAutoRemove(!qEnvironmentVariableIsSet("VESK_KEEP_TEST_FILES"));
    const QString book = temp.filePath(vesk::SummaryTemplateName());
    vesk::FillXlsxTemplate(reportTemplate, book, 1, 2,
                           QStringLiteral("[Условия]=") + vesk::PeriodText(period), b.data, b.rows, b.cols);
    QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty())
        office = QStringLiteral("libreoffice");
    run(office,
        {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(temp.filePath("profile")).toString(),
         QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
         QStringLiteral("--outdir"), temp.path(), book});
    const QString pdf = temp.filePath(QFileInfo(book).completeBaseName() + QStringLiteral(".pdf"));
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("110"),
                                     QStringLiteral("-singlefile"), pdf, temp.filePath("page")});
    save(cropped(QImage(temp.filePath("page.png"))), outDir + QStringLiteral("/summary-report.png"));
}
