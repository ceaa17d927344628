#pragma once

#include "core/Dialogs.h"

#include <memory>
#include <vector>

namespace vesk {

// The dialogs of the program: Qt message boxes, input and file dialogs, the override cursor and
// the wait window. Every text is shown as plain text: messages carry database and network text.
class QtDialogs : public Dialogs {
public:
    QtDialogs();
    ~QtDialogs() override;

    bool message(const QString& text, const QString& caption, Icon icon, Buttons buttons) override;
    std::optional<QString> inputText(const QString& caption, const QString& prompt, const QString& initial,
                                     bool secret) override;
    QString chooseOpenFile(const QString& caption, const QString& start, const QString& filter) override;
    QString chooseSaveFile(const QString& caption, const QString& start, const QString& filter) override;
    QString chooseFolder(const QString& caption, const QString& start) override;
    void setBusy(bool busy) override;
    void processEvents() override;
    bool openWithDefaultProgram(const QString& path) override;
    void beep() override;
    void beginWait(const QString& text) override;
    bool waitGoesOn() override;
    void endWait() override;

    // The wait window after this long; tests shorten it.
    int waitWindowAfterMs = 1000;

private:
    struct Wait;
    std::vector<std::unique_ptr<Wait>> waits_;
};

} // namespace vesk
