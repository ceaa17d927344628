#include "workspace/DocumentView.h"

#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/Helpers.h"
#include "reports/DocToPDF.h"
#include "workspace/Viewer.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <algorithm>

namespace vesk::ws {

void ShowCurrentDocument(const fb::Query& list, widgets::HtmlView* view) {
    if (!list.active() || list.isEmpty())
        return;
    const QString kind = list.field(QStringLiteral("KIND")).asString();
    if (const auto html = RenderDocument(DM->qS_KIND, kind, list.field(QStringLiteral("TEXT"))))
        view->showHtml(*html);
}

void SaveViewAsPdf(widgets::HtmlView* view, const fb::Query& list) {
    CheckDocumentToSave(list);
    SaveViewAsPdf(view, list.field(QStringLiteral("DOCUMENTNUMBER")).asString());
}

namespace {

constexpr int PictureDpi = 300;

// The page as it was rendered into the view, not what the view shows now (a page that went
// elsewhere, which the view refuses anyway, never reaches paper or a PDF), as a file of the
// program's temporary folder that DocToPDF converts. It keeps its document type, so the copy is
// laid out in the view's mode; UTF-8 with its mark, so no character is lost whatever the page
// declares.
QString viewAsHtmlFile(widgets::HtmlView* view) {
    QString html = GetVESKTempFileName(QStringLiteral("EMD"), QStringLiteral("html"));
    WriteFileBytes(html, QByteArray("\xEF\xBB\xBF") + view->writtenHtml().toUtf8());
    return html;
}

} // namespace
void PrintViewAsPdf(widgets::HtmlView* view, QPrinter* printer) {
    WaitCursor wait;
    const QString pdf = GetVESKTempFileName(QStringLiteral("EMD"), QStringLiteral("pdf"));
    vesk::DocToPDF(viewAsHtmlFile(view), pdf);
    QPdfDocument doc;
    if (doc.load(pdf) != QPdfDocument::Error::None || doc.pageCount() < 1)
        raise(QStringLiteral("Не удалось подготовить текст ЭМД к печати."));
    const int first = printer->fromPage() > 0 ? printer->fromPage() - 1 : 0;
    const int last =
        printer->toPage() > 0 ? std::min(printer->toPage(), doc.pageCount()) - 1 : doc.pageCount() - 1;
    // The PDF's pages have their margins: each is drawn on the whole sheet.
    printer->setFullPage(true);
    QPainter painter;
    if (!painter.begin(printer))
        raise(QStringLiteral("Не удалось начать печать на принтере \"%1\".").arg(printer->printerName()));
    for (int page = first; page <= last; ++page) {
        if (page > first)
            printer->newPage();
        const QRectF sheet = printer->paperRect(QPrinter::DevicePixel);
        const QSizeF points = doc.pagePointSize(page);
        const double scale = std::min(sheet.width() / points.width(), sheet.height() / points.height());
        // Drawn from a picture of a printer's usual resolution, whatever the device's own.
        const QSize picture = (points * (std::min(printer->resolution(), PictureDpi) / 72.0)).toSize();
        painter.drawImage(QRectF(sheet.topLeft(), points * scale), doc.render(page, picture));
    }
    painter.end();
    QFile::remove(pdf);
}

void SaveViewAsPdf(widgets::HtmlView* view, const QString& documentNumber) {
    const QString pdf = ChoosePdfFile(documentNumber);
    if (pdf.isEmpty())
        return;
    WaitCursor wait;
    vesk::DocToPDF(viewAsHtmlFile(view), pdf);
    ui().inform(QStringLiteral("Текст ЭМД сохранен в файл \"%1\".").arg(QDir::toNativeSeparators(pdf)));
}

} // namespace vesk::ws
