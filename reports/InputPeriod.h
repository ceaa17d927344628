#pragma once

// The period dialog of the reports: a first and a last date, either of which may stay empty.

#include <QDate>
#include <QDialog>

class QLabel;
class QPushButton;
namespace vesk::widgets {
class NullableDateEdit;
}

class TfmInputPeriod : public QDialog {
    Q_OBJECT
public:
    explicit TfmInputPeriod(QWidget* parent = nullptr);

    QLabel* lblFrom;
    vesk::widgets::NullableDateEdit* edDate1;
    QLabel* lblTo;
    vesk::widgets::NullableDateEdit* edDate2;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    bool mr = false;

    void btnOKClick();
};

// Shows the dialog with the given dates (a null date: empty); false when cancelled, the dates
// then unchanged; otherwise the dates as entered.
bool ShowInputPeriod(const QString& sTitle, QDate& PDate1, QDate& PDate2);
