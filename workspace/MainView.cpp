// The viewer's commands of the main window: rendering, printing, PDF and the XML texts.

#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "reports/DocToPDF.h"
#include "workspace/HtmlView.h"
#include "workspace/Main.h"
#include "workspace/Viewer.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>

using namespace vesk::ws;

void TfmMain::StartTransformXML() {
    if (!qEmd().active() || qEmd().isEmpty())
        return;
    const QString kind = qEmd().field(QStringLiteral("KIND")).asString();
    const auto html = RenderDocument(DM->qS_KIND, kind, qEmd().field(QStringLiteral("TEXT")).asBytes());
    if (html)
        webView->showHtml(*html);
}

void TfmMain::miPrintEMDClick() {
    if (!webView->isVisible())
        return;
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QEventLoop loop;
    connect(webView, &QWebEngineView::printFinished, &loop, &QEventLoop::quit);
    webView->print(&printer);
    loop.exec();
}

void TfmMain::miSavePDFClick() {
    QString pdf = vesk::ui().chooseSaveFile(QStringLiteral("Сохранение текста ЭМД в PDF"), QString(),
                                            QStringLiteral("Файлы PDF (*.pdf);;Все файлы (*.*)"));
    if (pdf.isEmpty())
        return;
    if (QFileInfo(pdf).suffix().isEmpty())
        pdf += QStringLiteral(".pdf");
    vesk::WaitCursor wait;
    const QString html = GetVESKTempFileName(QStringLiteral("EMD"), QStringLiteral("html"));
    // UTF-8 with its mark: the rendered pages declare UTF-8, and no character is lost.
    WriteFileBytes(html, QByteArray("\xEF\xBB\xBF") + GetHTMLFromWebBrowser(webView).toUtf8());
    vesk::DocToPDF(html, pdf);
}

void TfmMain::miSaveXMLClick() {
    const QString folder =
        vesk::ui().chooseFolder(QStringLiteral("Выберите папку для сохранения"), QString());
    if (folder.isEmpty())
        return;
    const QString id =
        qEmd().active() && !qEmd().isEmpty() ? qEmd().field(QStringLiteral("ID")).asString() : QString();
    SaveRequestTexts(folder, id);
}
