// The main window's signing, sending and error-maintenance commands: the buttons and the menu
// entry call the logic of SignCommands and SendCommands on the window's lists.

#include "core/DM1.h"
#include "core/LoginState.h"
#include "exchange/SendToVESK.h"
#include "signature/CertChecks.h"
#include "signature/Signer.h"
#include "widgets/DataGrid.h"
#include "widgets/FormKit.h"
#include "workspace/AutoSend.h"
#include "workspace/Folders.h"
#include "workspace/Main.h"
#include "workspace/SendCommands.h"
#include "workspace/SignCommands.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

void TfmMain::connectCommands() {
    btnSign->setToolTip(QStringLiteral("Подпись документа подписью сотрудника"));
    btnSignAll->setToolTip(QStringLiteral("Подпись всех документов подписью сотрудника"));
    vesk::widgets::onClicks(this, {
                                      {btnSign, &TfmMain::btnSignClick},
                                      {btnSignAll, &TfmMain::btnSignAllClick},
                                      {btnSend, &TfmMain::btnSendClick},
                                      {btnDel, &TfmMain::btnDelClick},
                                      {btnClearErrors, &TfmMain::btnClearErrorsClick},
                                      {btnLastError, &TfmMain::btnLastErrorClick},
                                      {btnResetTry_Count, &TfmMain::btnResetTry_CountClick},
                                      {btnAutoSend, &TfmMain::btnAutoSendClick},
                                  });

    // In the menu after the reports, before the document's own entries; shown to local
    // administrators only (decided after every login).
    miClearErrorSignAlg =
        new QAction(QStringLiteral("&Очистить ошибки для переподписания сотрудником"), this);
    miFile->insertAction(miPrintEMD, miClearErrorSignAlg);
    miClearErrorSignAlg->setVisible(false);
    vesk::widgets::onTriggered(miClearErrorSignAlg, this, &TfmMain::miClearErrorSignAlgClick);
}

void TfmMain::btnSignClick() {
    // A click right after moving to a document can come before the detail timer has loaded its
    // signatures; without them the employee would be told he is no signer.
    if (!qSigns().active())
        TimerMainTimer();
    SignCurrentDocument(qEmd(), qSigns());
}

void TfmMain::btnSignAllClick() {
    // The list does not follow the moves of the run; it shows the outcome afterwards.
    gMain->setUpdatesEnabled(false);
    struct Follow {
        QWidget* grid;
        ~Follow() { grid->setUpdatesEnabled(true); }
    } follow{gMain};
    SignAllDocuments(qEmd(), qSigns(), [this] { TimerMainTimer(); });
}

void TfmMain::btnSendClick() {
    SendAll(qEmd());
}

void TfmMain::btnDelClick() {
    DeleteDocument(qEmd());
}

void TfmMain::btnClearErrorsClick() {
    ClearErrors(qEmd());
}

void TfmMain::btnLastErrorClick() {
    ShowLastSendError(qEmd());
}

void TfmMain::btnResetTry_CountClick() {
    ResetTryCount(qEmd());
}

void TfmMain::btnAutoSendClick() {
    vesk::requireRight(vesk::ws::AccountMaySend(vesk::login().pAccount));
    CheckOrgSertificate();
    ShowAutoSend(this);
}

void TfmMain::miClearErrorSignAlgClick() {
    ClearErrorsForResigning(qEmd());
}
