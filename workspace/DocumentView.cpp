#include "workspace/DocumentView.h"

#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "reports/DocToPDF.h"
#include "workspace/Viewer.h"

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

void SaveViewAsPdf(widgets::HtmlView* view, const QString& documentNumber) {
    const QString pdf = ChoosePdfFile(documentNumber);
    if (pdf.isEmpty())
        return;
    WaitCursor wait;
    const QString html = GetVESKTempFileName(QStringLiteral("EMD"), QStringLiteral("html"));
    // The page as it was rendered, not what the view shows now: a page that went elsewhere
    // (which the view refuses anyway) never reaches the PDF. It keeps its document type, so the
    // copy is laid out in the view's mode. UTF-8 with its mark: no character is lost, whatever
    // the page declares.
    WriteFileBytes(html, QByteArray("\xEF\xBB\xBF") + view->writtenHtml().toUtf8());
    vesk::DocToPDF(html, pdf);
}

} // namespace vesk::ws
