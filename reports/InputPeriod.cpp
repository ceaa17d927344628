/*
 * Period dialog with two dates that may stay empty. ShowInputPeriod loads the caller's dates into
 * the editors, runs the dialog modally and writes the dates back only when btnOKClick has set mr.
 * btnOKClick runs the date and period checks before it sets mr and accepts.
 */
#include "reports/InputPeriod.h"

#include "reports/SummaryReports.h"
#include "widgets/DateEdit.h"
#include "widgets/FormKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfmInputPeriod::TfmInputPeriod(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      lblFrom(new QLabel(QStringLiteral("Период: с"), this)),
      edDate1(new vesk::widgets::NullableDateEdit(this)), lblTo(new QLabel(QStringLiteral("по"), this)),
      edDate2(new vesk::widgets::NullableDateEdit(this)), btnOK(new QPushButton(QStringLiteral("OK"), this)),
      btnCancel(new QPushButton(QStringLiteral("Отмена"), this)) {
    setWindowTitle(QStringLiteral("Укажите период"));
    btnOK->setDefault(true);
    auto* dates = new QHBoxLayout;
    dates->addWidget(lblFrom);
    dates->addWidget(edDate1);
    dates->addWidget(lblTo);
    dates->addWidget(edDate2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(dates);
    layout->addLayout(buttons);
    // The size is fixed from the layout's hint, so the dialog cannot be resized.
    setFixedSize(sizeHint());
    vesk::widgets::centerOnScreen(this);

    vesk::widgets::onClick(btnOK, this, &TfmInputPeriod::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmInputPeriod::btnOKClick() {
    // Both checks come before mr is set, so a failing check never reaches accept with mr true.
    vesk::widgets::requireTypedDates({edDate1, edDate2});
    vesk::CheckPeriod({edDate1->nullableDate(), edDate2->nullableDate()});
    mr = true;
    accept();
}

bool ShowInputPeriod(const QString& sTitle, QDate& PDate1, QDate& PDate2) {
    TfmInputPeriod form;
    if (!sTitle.isEmpty())
        form.setWindowTitle(sTitle);
    form.edDate1->setNullableDate(PDate1);
    form.edDate2->setNullableDate(PDate2);
    form.exec();
    // mr decides the result, not exec's return value: Отмена or closing the window leaves it
    // false, and the caller's dates stay untouched.
    if (!form.mr)
        return false;
    PDate1 = form.edDate1->nullableDate();
    PDate2 = form.edDate2->nullableDate();
    return true;
}
