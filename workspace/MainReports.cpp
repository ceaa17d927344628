// The main window's statistics and report entries. The reports write their progress into the
// status bar, which is repainted at once and cleared when they end.

#include "core/LoginState.h"
#include "reports/Stat.h"
#include "reports/SummaryReports.h"
#include "widgets/FormKit.h"
#include "workspace/Main.h"
#include "workspace/MainOffer.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>

void TfmMain::createReportEntries() {
    auto entry = [this](const QString& text, void (TfmMain::*handler)(), QAction* before) {
        auto* a = new QAction(text, this);
        miFile->insertAction(before, a);
        vesk::widgets::onTriggered(a, this, handler);
        return a;
    };
    miStat = entry(QStringLiteral("&Статистика"), &TfmMain::miStatClick, miPrint);
    miRepKindLPU =
        entry(QStringLiteral("Отчет по &ЛПУ и видам документов"), &TfmMain::N1Click, miClearErrorSignAlg);
    miRepPELD = entry(QStringLiteral("Отчет для П&ЕЛД по зарегистрированным ЭМД"), &TfmMain::miRepPELDClick,
                      miClearErrorSignAlg);
    miRepKindLPU->setVisible(false);
    miRepPELD->setVisible(false);
}

// After every login: the entries follow the user who is logged in now.
void TfmMain::applyOffer() {
    const vesk::ws::MainOffer offer = vesk::ws::CurrentMainOffer();
    miClearErrorSignAlg->setVisible(offer.clearErrorSignAlg);
    miRepKindLPU->setVisible(offer.repKindLPU);
    miRepPELD->setVisible(offer.repPELD);
    btnClearErrors->setEnabled(offer.clearErrors);
    aUsers->setVisible(offer.users);
}

void TfmMain::miStatClick() {
    ShowStat();
}

namespace {

vesk::StatusText statusOf(QStatusBar* bar) {
    return [bar](const QString& text) {
        if (text.isEmpty())
            bar->clearMessage();
        else
            bar->showMessage(text);
        bar->repaint();
    };
}

} // namespace

void TfmMain::N1Click() {
    vesk::requireRight(vesk::ws::CurrentMainOffer().repKindLPU);
    vesk::RunSummaryReport(statusOf(statusBar()));
}

void TfmMain::miRepPELDClick() {
    vesk::RunPeldReport(statusOf(statusBar()));
}
