// The viewer's commands of the main window: rendering, printing, PDF and the XML texts.

#include "core/FileChoice.h"
#include "widgets/HtmlView.h"
#include "workspace/DocumentView.h"
#include "workspace/Main.h"
#include "workspace/Viewer.h"

#include <QPrintDialog>
#include <QPrinter>

using namespace vesk::ws;
using namespace vesk::widgets;

void TfmMain::StartTransformXML() {
    ShowCurrentDocument(qEmd(), webView);
}

void TfmMain::miPrintEMDClick() {
    // Printing goes through the HTML view, so nothing is printed unless the view is shown; a
    // cancelled print dialog also ends the command.
    if (!webView->isVisible())
        return;
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Печать текста ЭМД"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    PrintViewAsPdf(webView, &printer);
}

void TfmMain::miSavePDFClick() {
    SaveViewAsPdf(webView, qEmd());
}

void TfmMain::miSaveXMLClick() {
    // An empty folder ends the command before anything is written.
    const QString folder = vesk::chooseFolderToWrite(QStringLiteral("Выберите папку для сохранения"));
    if (folder.isEmpty())
        return;
    // With an empty or closed list the id is empty and is passed to SaveRequestTexts as it is,
    // after the folder has been chosen.
    const QString id =
        qEmd().active() && !qEmd().isEmpty() ? qEmd().field(QStringLiteral("ID")).asString() : QString();
    SaveRequestTexts(folder, id);
}
