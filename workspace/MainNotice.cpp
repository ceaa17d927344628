// Linked documents and the VIMIS answer in the main window.

#include "widgets/HtmlView.h"
#include "workspace/Main.h"
#include "workspace/Notice.h"

#include <QPushButton>

using namespace vesk::ws;
using namespace vesk::widgets;

// The button starts disabled and stays so on an empty or closed list; otherwise it is enabled only
// when a linked document's file has arrived for the current document's EMDRID.
void TfmMain::CheckNotice() {
    btnShowNotice->setEnabled(false);
    if (!qEmd().active() || qEmd().isEmpty())
        return;
    btnShowNotice->setEnabled(vesk::ws::CheckNotice(qEmd().field(QStringLiteral("EMDRID")).asString()));
}

void TfmMain::btnShowNoticeClick() {
    if (!qEmd().active() || qEmd().isEmpty())
        return;
    if (const auto html = LinkedDocumentHtml(qEmd().field(QStringLiteral("EMDRID")).asString()))
        webView->showHtml(*html);
}

// An empty list still calls SaveVimisResponse, with empty values, so that it can raise the request
// to choose a document.
void TfmMain::miVinisResponseClick() {
    const bool empty = !qEmd().active() || qEmd().isEmpty();
    auto value = [&](const char* name) {
        return empty ? QString() : qEmd().field(QString::fromLatin1(name)).asString();
    };
    SaveVimisResponse(empty, value("ID"), value("DOCUMENTNUMBER"), value("VIMIS_STATUS"));
}
