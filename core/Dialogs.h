#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace vesk {

enum class Icon { None, Information, Warning, Error, Question };

// OkCancelDefaultCancel and YesNoDefaultNo: Enter answers Cancel or No, for questions before
// something is destroyed.
enum class Buttons { Ok, OkCancel, YesNo, OkCancelDefaultCancel, YesNoDefaultNo };

// Every prompt of the program goes through this interface: the program installs the Qt
// version, vesk-sign a console one, and tests a scripted one that is told its answers.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A message box; returns true for OK/Yes.
    virtual bool message(const QString& text, const QString& caption, Icon icon, Buttons buttons) = 0;
    // A one-line input box; nullopt when cancelled. `secret` masks what is typed.
    virtual std::optional<QString> inputText(const QString& caption, const QString& prompt,
                                             const QString& initial, bool secret) = 0;
    // File and folder choice; an empty text when cancelled. `start` is a folder, or a file to
    // propose in its folder. The save dialog returns the name as typed and asks nothing about an
    // existing file: the commands choose through core/FileChoice.h, which adds the suffix and asks
    // about the file that will actually be written.
    virtual QString chooseOpenFile(const QString& caption, const QString& start, const QString& filter) = 0;
    virtual QString chooseSaveFile(const QString& caption, const QString& start, const QString& filter) = 0;
    virtual QString chooseFolder(const QString& caption, const QString& start) = 0;
    // The hourglass cursor on long work; calls nest.
    virtual void setBusy(bool busy) = 0;
    // Lets pending user input be processed inside long loops.
    virtual void processEvents() {}
    // Opens a file with the desktop's default program.
    virtual bool openWithDefaultProgram(const QString& path) = 0;
    // The system's warning sound.
    virtual void beep() {}
    // A wait on another party that the user may end: a network exchange, a document's
    // transformation. The work calls waitGoesOn() every few milliseconds while it lasts, and it
    // answers false once the user has cancelled. The program keeps its windows painted meanwhile
    // (input waits until the end) and, once the wait has lasted a second, shows `text` in a
    // small window with "Отмена". Use it through CancellableWait.
    virtual void beginWait(const QString& text) { (void)text; }
    virtual bool waitGoesOn() { return true; }
    virtual void endWait() {}

    // The boxes every part uses, captioned as the program captions them.
    void inform(const QString& text) {
        message(text, QStringLiteral("Сообщение"), Icon::Information, Buttons::Ok);
    }
    void warn(const QString& text) { message(text, QStringLiteral("Ошибка"), Icon::Warning, Buttons::Ok); }
    bool confirm(const QString& text) {
        return message(text, QStringLiteral("Подтверждение"), Icon::Question, Buttons::YesNo);
    }
};

// The dialogs of this process. Set once by the program (or a test) before any logic runs.
Dialogs& ui();
void setUi(Dialogs* dialogs);

// A wait the user may cancel (Dialogs::beginWait), for the lifetime of the guard. Without
// dialogs installed (benchmarks, tools without prompts) it is never cancelled.
class CancellableWait {
public:
    explicit CancellableWait(const QString& text);
    ~CancellableWait();
    CancellableWait(const CancellableWait&) = delete;
    CancellableWait& operator=(const CancellableWait&) = delete;

    // False once the user has cancelled the wait.
    bool goesOn();

private:
    Dialogs* dialogs_;
};

// Shows the hourglass cursor for the lifetime of the guard, on every path out.
class WaitCursor {
public:
    WaitCursor() { ui().setBusy(true); }
    ~WaitCursor() { ui().setBusy(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace vesk
