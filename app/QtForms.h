/*
 * Declares the Qt form set, whose only state is the splash window it owns.
 */
#pragma once

#include "core/Forms.h"

#include <memory>

class TfmSplash;

namespace vesk {

// The start-up windows of the program.
class QtForms : public Forms {
public:
    // Out of line, so that unique_ptr can destroy TfmSplash, which is only forward-declared here.
    QtForms();
    ~QtForms() override;
    QString ShowDBPath(const QString& path) override;
    std::optional<QString> loginDialog(const QStringList& names, int selected) override;
    bool ShowLogin(bool bChangeUserCall) override;
    void showSplash(bool noSplash) override;
    void closeSplash() override;
    QString SelectFromStrings(const QString& pText, const QString& WindowCaption,
                              const QString& LabelCaption) override;
    bool ShowInputPeriod(const QString& sTitle, QDate& PDate1, QDate& PDate2) override;

private:
    // Null until showSplash and after closeSplash.
    std::unique_ptr<TfmSplash> splash_;
};

} // namespace vesk
