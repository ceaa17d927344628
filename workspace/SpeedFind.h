#pragma once

// The quick search window: documents of the organisation, or of every organisation, by request
// date, kind, number, register number and patient, whatever their folder. Its list, sorting,
// row colours, detail timer, view, list export and PDF saving are the main window's.

#include "reports/ListExport.h"
#include "workspace/SpeedFindLogic.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTimer;

namespace fb {
class Query;
}
namespace vesk {
class DataSetModel;
}
namespace vesk::ws {
class DetailTimer;
}
namespace vesk::widgets {
class DataGrid;
class HtmlView;
class NullableDateEdit;
} // namespace vesk::widgets

class TfmSpeedFind : public QDialog {
    Q_OBJECT
public:
    explicit TfmSpeedFind(QWidget* parent = nullptr);
    ~TfmSpeedFind() override;

    // Prepares the window before it is shown: preset dates, the kinds, the all-organisations rule
    // and the remembered size and position.
    void FormPrepare();

    void btnFindClick();
    void btnResetClick();
    void btnPrintClick();
    void btnSaveToPDFClick();
    void cbKINDChange();
    void TimerMainTimer();
    void StartTransformXML();
    void gMainTitleBtnClick(int column);

    // What the fields hold, as the search reads them.
    vesk::ws::SearchFields fields() const;
    fb::Query& qEmd() { return *qEmd_; }
    vesk::DataSetModel* model() const { return model_; }
    QTimer& timerMain();
    int detailLoads() const;
    QString statusText() const;

    vesk::widgets::NullableDateEdit *edDateFrom = nullptr, *edDateTo = nullptr, *edCREATIONDATE = nullptr;
    QCheckBox* chbAllOrg = nullptr;
    QComboBox* cbKIND = nullptr;
    QLineEdit *edDOCUMENTNUMBER = nullptr, *edEMDRID = nullptr, *edFam = nullptr, *edIm = nullptr,
              *edOt = nullptr, *edSS = nullptr, *edDR = nullptr;
    QPushButton *btnFind = nullptr, *btnReset = nullptr, *btnPrint = nullptr, *btnSaveToPDF = nullptr,
                *btnClose = nullptr;
    vesk::widgets::DataGrid* gMain = nullptr;
    QSplitter* splitListView = nullptr;
    vesk::widgets::HtmlView* webView = nullptr;

protected:
    void done(int result) override;

private:
    QWidget* createFields();
    QWidget* createButtons();
    void qEmdAfterOpen();
    void qEmdAfterScroll();
    void gMainCellMouseClick();

    fb::Query* qEmd_ = nullptr;
    vesk::DataSetModel* model_ = nullptr;
    vesk::ws::DetailTimer* TimerMain = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QLabel* lblFound = nullptr;
    // What the found list was searched for, for its print.
    vesk::ListHeading printHeading_;
};

// Opens the quick search window modally; it is destroyed when it closes.
void ShowSpeedFind(QWidget* parent);
