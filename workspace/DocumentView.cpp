#include "workspace/DocumentView.h"

#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "reports/DocToPDF.h"
#include "workspace/Viewer.h"

#include <QDir>

namespace vesk::ws {

void ShowCurrentDocument(const fb::Query& list, widgets::HtmlView* view) {
    if (!list.active() || list.isEmpty())
        return;
    const QString kind = list.field(QStringLiteral("KIND")).asString();
    if (const auto html = RenderDocument(DM->qS_KIND, kind, list.field(QStringLiteral("TEXT")).asBytes()))
        view->showHtml(*html);
}

void SaveViewAsPdf(widgets::HtmlView* view, const fb::Query& list) {
    CheckDocumentToSave(list);
    SaveViewAsPdf(view);
}

void SaveViewAsPdf(widgets::HtmlView* view) {
    const QString pdf = ChoosePdfFile();
    if (pdf.isEmpty())
        return;
    WaitCursor wait;
    const QString html = GetVESKTempFileName(QStringLiteral("EMD"), QStringLiteral("html"));
    // UTF-8 with its mark: the rendered pages declare UTF-8, and no character is lost.
    // The document type goes first, so that the copy is laid out in the view's mode.
    const QString text = widgets::DocumentTypeOf(view) + widgets::GetHTMLFromWebBrowser(view);
    WriteFileBytes(html, QByteArray("\xEF\xBB\xBF") + text.toUtf8());
    vesk::DocToPDF(html, pdf);
    ui().inform(QStringLiteral("Текст ЭМД сохранен в файл \"%1\".").arg(QDir::toNativeSeparators(pdf)));
}

} // namespace vesk::ws
