#pragma once

// The statistics window: the organisation's employees with their documents by state.

#include "reports/StatList.h"

#include <QDialog>
#include <QSet>

class QComboBox;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;
namespace fb {
class Query;
}
namespace vesk::widgets {
class NullableDateEdit;
}

class TfmStat : public QDialog {
    Q_OBJECT
public:
    explicit TfmStat(QWidget* parent = nullptr);

    QComboBox* cbKind;
    vesk::widgets::NullableDateEdit* edDate1;
    vesk::widgets::NullableDateEdit* edDate2;
    QPushButton* btnFilter;
    QTableView* gStat;
    QTableView* gFooter;
    QLabel* lblCount;
    QPushButton* btnPrint;
    QPushButton* btnClose;
    vesk::StatModel* model;

    // Fills the kinds and presets the filter as the window opens.
    void prepare();
    void btnFilterClick();
    void btnPrintClick();
    vesk::StatFilter filter() const;

protected:
    void done(int result) override;

private:
    void updateFooter();
    void fitColumns();
    bool fitting_ = false;
    QSet<int> sizedByUser_;
    fb::Query* qStat_;
    QStandardItemModel* footer_;
    // The filter and kind of the shown list, for its print.
    vesk::StatFilter shownFilter_;
    QString shownKind_;
};

// Shows the statistics window modally; true once it has been closed.
bool ShowStat();
