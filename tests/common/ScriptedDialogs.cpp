/*
 * Scripted dialogs for tests. The object installs itself through setUi for its lifetime and
 * removes itself on destruction. Each prompt is recorded, and its answer is taken from the front
 * of the queue for its kind. When that queue is empty, a test failure is added and the cancel-like
 * value is returned.
 */
#include "tests/common/ScriptedDialogs.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

namespace vesk::test {

ScriptedDialogs::ScriptedDialogs() {
    setUi(this);
}

ScriptedDialogs::~ScriptedDialogs() {
    setUi(nullptr);
}

// Clears the shown messages, input prompts, opened files and beeps. Queued answers, proposed
// files, waits and the busy depth are kept.
void ScriptedDialogs::clear() {
    shown_.clear();
    inputPrompts_.clear();
    opened_.clear();
    beeps_ = 0;
}

bool ScriptedDialogs::message(const QString& text, const QString& caption, Icon icon, Buttons buttons) {
    shown_.push_back({text, caption, icon, buttons});
    // Messages with only an OK button need no scripted answer.
    if (buttons == Buttons::Ok)
        return true;
    if (messageAnswers_.empty()) {
        ADD_FAILURE() << "unexpected question: " << text.toStdString();
        return false;
    }
    const bool answer = messageAnswers_.front();
    messageAnswers_.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::inputText(const QString& caption, const QString& prompt,
                                                  const QString&, bool) {
    inputPrompts_ << caption + QStringLiteral(" | ") + prompt;
    if (inputAnswers_.empty()) {
        ADD_FAILURE() << "unexpected input prompt: " << prompt.toStdString();
        return std::nullopt;
    }
    auto answer = inputAnswers_.front();
    inputAnswers_.pop_front();
    return answer;
}

bool ScriptedDialogs::waitGoesOn() {
    // Events are processed only on the application's thread, and only when an application exists.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return !onWait || onWait();
}

// The open, save and folder dialogs share this one queue, in call order.
QString ScriptedDialogs::nextFile() {
    if (fileAnswers_.empty()) {
        ADD_FAILURE() << "unexpected file dialog";
        return {};
    }
    QString answer = fileAnswers_.front();
    fileAnswers_.pop_front();
    return answer;
}

QString ScriptedDialogs::chooseOpenFile(const QString&, const QString&, const QString&) {
    return nextFile();
}
QString ScriptedDialogs::chooseSaveFile(const QString&, const QString& start, const QString&) {
    proposed_ << start;
    return nextFile();
}
QString ScriptedDialogs::chooseFolder(const QString&, const QString&) {
    return nextFile();
}

} // namespace vesk::test
