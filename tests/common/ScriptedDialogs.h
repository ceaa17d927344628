#pragma once

#include "core/Dialogs.h"

#include <QList>
#include <QString>
#include <deque>
#include <functional>

namespace vesk::test {

// The dialogs of a test: told its answers before a dialog would appear, it records every
// message it was asked to show. An unexpected prompt fails the test instead of hanging.
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        QString text, caption;
        Icon icon;
        Buttons buttons;
    };

    ScriptedDialogs();
    ~ScriptedDialogs() override;

    // Answers, consumed in order by the matching kind of prompt.
    void answerMessage(bool ok) { messageAnswers_.push_back(ok); }
    void answerInput(std::optional<QString> text) { inputAnswers_.push_back(std::move(text)); }
    void answerFile(const QString& path) { fileAnswers_.push_back(path); }

    const QList<Shown>& shown() const { return shown_; }
    QString lastText() const { return shown_.isEmpty() ? QString() : shown_.last().text; }
    QStringList inputPrompts() const { return inputPrompts_; }
    int busyDepth() const { return busy_; }
    QStringList opened() const { return opened_; }
    int beeps() const { return beeps_; }
    // The file each save dialog proposed, in order.
    QStringList proposedFiles() const { return proposed_; }
    void clear();

    bool message(const QString& text, const QString& caption, Icon icon, Buttons buttons) override;
    std::optional<QString> inputText(const QString& caption, const QString& prompt, const QString& initial,
                                     bool secret) override;
    QString chooseOpenFile(const QString& caption, const QString& start, const QString& filter) override;
    QString chooseSaveFile(const QString& caption, const QString& start, const QString& filter) override;
    QString chooseFolder(const QString& caption, const QString& start) override;
    void setBusy(bool busy) override { busy_ += busy ? 1 : -1; }
    bool openWithDefaultProgram(const QString& path) override {
        opened_ << path;
        return true;
    }
    void beep() override { ++beeps_; }
    // Waits turn the event loop (without user input) as the program's do; `onWait`, when set, is
    // asked at every turn and answering false cancels the wait.
    void beginWait(const QString& text) override { waits_ << text; }
    bool waitGoesOn() override;
    std::function<bool()> onWait;
    // The texts of the waits begun.
    QStringList waits() const { return waits_; }

private:
    QString nextFile();
    std::deque<bool> messageAnswers_;
    std::deque<std::optional<QString>> inputAnswers_;
    std::deque<QString> fileAnswers_;
    QList<Shown> shown_;
    QStringList inputPrompts_;
    QStringList opened_;
    QStringList proposed_;
    QStringList waits_;
    int busy_ = 0;
    int beeps_ = 0;
    Dialogs* previous_ = nullptr;
};

} // namespace vesk::test
