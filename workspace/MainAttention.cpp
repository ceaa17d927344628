// What needs the user's attention in the main window: the number of documents waiting in the
// folders that are the user's work, and the refusal the register would give the shown document.

#include "app/widgets/FormKit.h"
#include "core/DM1.h"
#include "workspace/Folders.h"
#include "workspace/Main.h"
#include "workspace/SchemaCheck.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <QTextDocument>

using namespace vesk::ws;

void TfmMain::createAttention() {
    // A widget of the status bar rather than its message: the reports' progress covers it while
    // they run and it comes back afterwards.
    lblDocumentStatus = new QLabel(statusBar());
    // The schema check quotes the document's own values.
    lblDocumentStatus->setTextFormat(Qt::PlainText);
    lblDocumentStatus->setStyleSheet(QStringLiteral("QLabel { color: #b00000; font-weight: bold; }"));
    lblDocumentStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addWidget(lblDocumentStatus, 1);
    // Every build, refresh and command reopens the list: the counts follow it.
    vesk::widgets::onSignal(&qEmd(), &fb::Query::opened, this, [this] { ShowFolderCounts(); });
}

void TfmMain::ShowFolderCounts() {
    fb::Query q(DM->Database, DM->Transaction);
    const QMap<int, int> counts = CountFolders(q, filter(), FolderUser::current());
    for (int folder = 0; folder < FolderCount && folder < cbFolder->count(); ++folder)
        cbFolder->setItemText(folder, FolderCaptionWithCount(folder, counts.value(folder)));
    // The list shows the captions whole, also where the selector is narrower.
    cbFolder->view()->setMinimumWidth(cbFolder->view()->sizeHintForColumn(0) + 24);
}

void TfmMain::ShowDocumentStatus() {
    const QString status = DocumentSchemaStatus(qEmd());
    lblDocumentStatus->setText(status);
    lblDocumentStatus->setToolTip(status.isEmpty() ? QString() : Qt::convertFromPlainText(status));
}
