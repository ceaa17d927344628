#pragma once

#include "core/Forms.h"
#include "users/Login.h"

#include <QStringList>
#include <deque>
#include <gtest/gtest.h>
#include <optional>

namespace vesk::test {

// The base of a test's start-up windows: the login is the program's own login logic over the
// test's login dialog, as in the program. The list selection dialog answers what the test told it.
class TestForms : public Forms {
public:
    bool ShowLogin(bool bChangeUserCall) override { return ::ShowLogin(bChangeUserCall); }

    // An empty list shows no dialog, so it takes no answer, as in the program.
    QString SelectFromStrings(const QString& pText, const QString& WindowCaption,
                              const QString& LabelCaption) override {
        if (pText.isEmpty())
            return {};
        listShown << WindowCaption + QStringLiteral(" | ") + LabelCaption + QStringLiteral(" | ") + pText;
        if (listAnswers.empty()) {
            ADD_FAILURE() << "unexpected list selection: " << WindowCaption.toStdString();
            return {};
        }
        const QString answer = listAnswers.front();
        listAnswers.pop_front();
        return answer;
    }
    // Lines to choose, in order; an empty text stands for a cancelled dialog.
    std::deque<QString> listAnswers;
    QStringList listShown;
};

// Start-up windows of a test that nobody answers: no database path, a cancelled login dialog, no
// splash. In place while it lives.
class NoForms : public TestForms {
public:
    NoForms() { setForms(this); }
    ~NoForms() override { setForms(nullptr); }
    NoForms(const NoForms&) = delete;
    NoForms& operator=(const NoForms&) = delete;
    QString ShowDBPath(const QString&) override { return {}; }
    std::optional<QString> loginDialog(const QStringList&, int) override { return std::nullopt; }
    void showSplash(bool) override {}
    void closeSplash() override {}
};

} // namespace vesk::test
