#pragma once

// The windows that start-up logic opens. The program installs the Qt forms; tests install
// scripted ones.

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace vesk {

class Forms {
public:
    virtual ~Forms() = default;
    // The database path dialog; an empty text when cancelled.
    virtual QString ShowDBPath(const QString& path) = 0;
    // The login dialog over the offered names with one preselected (-1: none). Its OK button
    // checks the password through LoginOK; the accepted name comes back, nullopt when cancelled.
    virtual std::optional<QString> loginDialog(const QStringList& names, int selected) = 0;
    // One login of a program user (the login logic over loginDialog); false when none was
    // accepted. Start-up asks for it here because the login belongs to a layer above it.
    virtual bool ShowLogin(bool bChangeUserCall) = 0;
    // The splash window during start-up; `noSplash` makes it an ordinary window.
    virtual void showSplash(bool noSplash) = 0;
    virtual void closeSplash() = 0;
    // The list selection dialog over the lines of `pText`; the chosen line, or an empty text when
    // nothing was chosen. Without a dialog of its own a forms set chooses nothing.
    virtual QString SelectFromStrings(const QString& pText, const QString& WindowCaption,
                                      const QString& LabelCaption) {
        (void)pText, (void)WindowCaption, (void)LabelCaption;
        return {};
    }
    // The period dialog of the reports, shown with the given dates (a null date: none); false when
    // cancelled, the dates then unchanged. Windows without it answer as if cancelled.
    virtual bool ShowInputPeriod(const QString& sTitle, QDate& PDate1, QDate& PDate2) {
        (void)sTitle, (void)PDate1, (void)PDate2;
        return false;
    }
};

Forms& forms();
void setForms(Forms* f);

} // namespace vesk
