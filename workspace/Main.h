#pragma once

// The main window: the documents of one folder, the signatures of the current document and the
// document rendered under the list. The commands live in their own files beside this one.

#include "core/fb/Fb.h"
#include "workspace/DetailTimer.h"
#include "workspace/Folders.h"
#include "workspace/RulesAhead.h"

#include <QMainWindow>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QWidget;

namespace vesk {
class DataSetModel;
}
namespace vesk::widgets {
class DataGrid;
class HtmlView;
class NullableDateEdit;
} // namespace vesk::widgets

class TfmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfmMain(QWidget* parent = nullptr);
    ~TfmMain() override;

    // Prepares the window when it is first shown (also called directly by tests).
    void FormShow();
    void cbFolderClick();
    void EnDis();
    void TimerMainTimer();
    void StartTransformXML();
    void CheckNotice();
    void gMainTitleBtnClick(int column);

    // Commands.
    void miRefreshClick();
    void aUsersExecute();
    void miChangeUserClick();
    void miExitClick();
    void miPrintClick();
    void miPrintEMDClick();
    void miSavePDFClick();
    void miSaveXMLClick();
    void btnShowNoticeClick();
    void miVinisResponseClick();
    void splitListsViewMoved();
    void btnFindClick();
    // Opens the menu "Файл" as Alt+F and F10 do.
    void openFileMenu();

    // Signing, sending and error maintenance (MainCommands.cpp).
    void btnSignClick();
    void btnSignAllClick();
    void btnSendClick();
    void btnDelClick();
    void btnClearErrorsClick();
    void btnLastErrorClick();
    void btnResetTry_CountClick();
    void btnAutoSendClick();
    void miClearErrorSignAlgClick();

    // What needs attention (MainAttention.cpp): the number of documents of the folders that wait
    // for the user, in the folder selector, and why the register would refuse the shown document,
    // in the status line.
    void ShowFolderCounts();
    void ShowDocumentStatus();
    QLabel* lblDocumentStatus = nullptr;

    // Statistics and the reports (MainReports.cpp).
    void miStatClick();
    void N1Click();
    void miRepPELDClick();

    // The current folder statement's query and the pieces tests look at.
    fb::Query& qEmd() { return *qEmd_; }
    fb::Query& qSigns() { return *qSigns_; }
    vesk::DataSetModel* mainModel() const { return mainModel_; }
    QTimer& timerMain() { return TimerMain->timer(); }
    int detailLoads() const { return TimerMain->loads(); }
    vesk::ws::ButtonStates buttonStates() const;

    QComboBox* cbFolder = nullptr;
    QComboBox* cbKIND = nullptr;
    vesk::widgets::NullableDateEdit* edDateFrom = nullptr;
    vesk::widgets::NullableDateEdit* edDateTo = nullptr;
    QPushButton *btnSign = nullptr, *btnSignAll = nullptr, *btnSend = nullptr, *btnDel = nullptr,
                *btnClearErrors = nullptr, *btnRefresh = nullptr, *btnFind = nullptr,
                *btnShowNotice = nullptr, *btnLastError = nullptr, *btnResetTry_Count = nullptr,
                *btnAutoSend = nullptr;
    vesk::widgets::DataGrid* gMain = nullptr;
    vesk::widgets::DataGrid* gSigns = nullptr;
    QSplitter* splitDocsSigns = nullptr;
    QSplitter* splitListsView = nullptr;
    QWidget* pnBottomWeb = nullptr;
    vesk::widgets::HtmlView* webView = nullptr;
    QMenu* miFile = nullptr;
    QAction* aUsers = nullptr;
    QAction *miPrint = nullptr, *miPrintEMD = nullptr, *miSavePDF = nullptr, *miSaveXML = nullptr,
            *miVinisResponse = nullptr, *miRefresh = nullptr, *miChangeUser = nullptr, *miExit = nullptr;
    QAction* miClearErrorSignAlg = nullptr;
    QAction *miStat = nullptr, *miRepKindLPU = nullptr, *miRepPELD = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createTopPanel(QWidget* top);
    void createMenu();
    void connectCommands();
    void createReportEntries();
    void createAttention();
    // The entries that a right, the user's name or a setting decides (MainOffer).
    void applyOffer();
    void qEmdAfterScroll();
    void loadDetails();
    void gMainCellMouseClick();
    vesk::ws::FolderFilter filter() const;

    fb::Query* qEmd_ = nullptr;
    fb::Query* qSigns_ = nullptr;
    vesk::DataSetModel* mainModel_ = nullptr;
    vesk::DataSetModel* signsModel_ = nullptr;
    vesk::ws::DetailTimer* TimerMain = nullptr;
    // The documents of the shown list checked against their kinds' rules between the user's actions.
    QTimer* rulesAheadTimer = nullptr;
    vesk::ws::RulesAhead rulesAhead_;
    // The status line of a document shown while another check runs, told once that check ends.
    QTimer* statusAfterCheck = nullptr;
    bool shown_ = false;
};

// The caption of the main window for a logged-in user, also after a change of user.
QString MainCaption(const QString& user);
