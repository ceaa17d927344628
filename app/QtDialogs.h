#pragma once

#include "core/Dialogs.h"

namespace vesk {

// The dialogs of the program: Qt message boxes, input and file dialogs, the override cursor.
class QtDialogs : public Dialogs {
public:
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
};

} // namespace vesk
