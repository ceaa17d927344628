// What needs the user's attention in the main window: the number of documents waiting in the
// folders that are the user's work, and the refusal the register would give the shown document
// (by the schema or the format-logic rules of its kind, checked ahead while the list is shown).

#include "core/DM1.h"
#include "core/RulesCheck.h"
#include "widgets/FormKit.h"
#include "workspace/Folders.h"
#include "workspace/Main.h"
#include "workspace/SchemaCheck.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>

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
    // Every build, refresh and command reopens the list: the counts follow it, and its documents
    // are checked against their kinds' rules ahead of the user, one between two of his actions.
    rulesAheadTimer = new QTimer(this);
    rulesAheadTimer->setInterval(20);
    vesk::widgets::onSignal(&qEmd(), &fb::Query::opened, this, [this] {
        ShowFolderCounts();
        rulesAhead_.restart();
        rulesAheadTimer->start();
    });
    statusAfterCheck = new QTimer(this);
    statusAfterCheck->setSingleShot(true);
    statusAfterCheck->setInterval(50);
    vesk::widgets::onSignal(statusAfterCheck, &QTimer::timeout, this, [this] { ShowDocumentStatus(); });
    vesk::widgets::onSignal(rulesAheadTimer, &QTimer::timeout, this, [this] {
        // A check under way (a command's, the status line's) serves the windows while it waits;
        // the shown document's own check goes first.
        if (vesk::Rules().busy() || statusAfterCheck->isActive())
            return;
        if (!rulesAhead_.step(qEmd()))
            rulesAheadTimer->stop();
    });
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
    // The user moved to a document while a check runs (ahead of the list, or the one before):
    // the rules would only answer that they are busy, which is no verdict on this document. The
    // line says nothing until that check has ended, and then what the document's own check says.
    if (vesk::Rules().busy()) {
        lblDocumentStatus->clear();
        lblDocumentStatus->setToolTip(QString());
        statusAfterCheck->start();
        return;
    }
    const QString status = DocumentSchemaStatus(qEmd());
    lblDocumentStatus->setText(status);
    lblDocumentStatus->setToolTip(status.isEmpty() ? QString() : Qt::convertFromPlainText(status));
}
