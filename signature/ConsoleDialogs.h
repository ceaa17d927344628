#pragma once

// The dialogs of vesk-sign: messages on standard error, input from the terminal (a PIN without
// echo), no file choice.

#include "core/Dialogs.h"

class ConsoleDialogs : public vesk::Dialogs {
public:
    bool message(const QString& text, const QString& caption, vesk::Icon icon,
                 vesk::Buttons buttons) override;
    std::optional<QString> inputText(const QString& caption, const QString& prompt, const QString& initial,
                                     bool secret) override;
    QString chooseOpenFile(const QString&, const QString&, const QString&) override { return {}; }
    QString chooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
    void setBusy(bool) override {}
    bool openWithDefaultProgram(const QString&) override { return false; }
};
