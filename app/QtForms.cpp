/*
 * Implements the Forms calls for the start-up windows. Most calls forward to global functions of
 * the same name. The login form is built and read here, and splash_ owns the splash window from
 * showSplash until closeSplash or destruction.
 */
#include "app/QtForms.h"
#include "app/DBPath.h"
#include "app/Splash.h"
#include "core/Account.h"
#include "reports/InputPeriod.h"
#include "users/InputPassw.h"
#include "users/Login.h"
#include "workspace/SelList.h"

#include <QApplication>

namespace vesk {

QtForms::QtForms() = default;
QtForms::~QtForms() = default;

QString QtForms::ShowDBPath(const QString& path) {
    return ::ShowDBPath(path);
}

// Returns the text of the name box when the form's mr is set, and nullopt otherwise; selected
// picks the entry shown at first.
std::optional<QString> QtForms::loginDialog(const QStringList& names, int selected) {
    TfmInputPassw form;
    // With user accounts the name is typed: nothing is attached before the first login.
    if (userAccounts())
        form.typeName();
    form.UserNameEdit->addItems(names);
    form.UserNameEdit->setCurrentIndex(selected);
    form.exec();
    if (!form.mr)
        return std::nullopt;
    return form.UserNameEdit->currentText();
}

bool QtForms::ShowLogin(bool bChangeUserCall) {
    return ::ShowLogin(bChangeUserCall);
}

// Replaces any splash already shown. The repaint and the event pass draw it at once, before
// start-up work holds the event loop.
void QtForms::showSplash(bool noSplash) {
    splash_ = std::make_unique<TfmSplash>(noSplash);
    splash_->show();
    splash_->repaint();
    QApplication::processEvents();
}

void QtForms::closeSplash() {
    // Destroying the splash also removes its application-wide event filter.
    splash_.reset();
}

QString QtForms::SelectFromStrings(const QString& pText, const QString& WindowCaption,
                                   const QString& LabelCaption) {
    return ::SelectFromStrings(pText, WindowCaption, LabelCaption);
}

bool QtForms::ShowInputPeriod(const QString& sTitle, QDate& PDate1, QDate& PDate2) {
    return ::ShowInputPeriod(sTitle, PDate1, PDate2);
}

} // namespace vesk
