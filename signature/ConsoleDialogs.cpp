/*
 * Puts the dialogs on the console: message prints the caption and text to standard error and, for
 * anything but a lone Ok button, reads a yes/no answer from standard input, while inputText prints
 * its prompt and reads one line. For secret input only the read itself runs under a NoEcho guard,
 * so the prompt is already shown when echo goes off.
 */
#include "signature/ConsoleDialogs.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// Turns terminal echo off for its lifetime, when standard input is a terminal.
class NoEcho {
public:
    NoEcho() {
        // With input from a pipe or a file, or attributes that cannot be read, active_ stays false
        // and the destructor restores nothing.
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0)
            return;
        termios quiet = saved_;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also drops anything typed but not yet read, both here and on restoring.
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~NoEcho() {
        if (!active_)
            return;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
        // The Enter that ended the hidden input was not echoed, so the line is ended here.
        std::cerr << std::endl;
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

} // namespace

bool ConsoleDialogs::message(const QString& text, const QString& caption, vesk::Icon, vesk::Buttons buttons) {
    std::cerr << caption.toStdString() << ": " << text.toStdString() << std::endl;
    if (buttons == vesk::Buttons::Ok)
        return true;
    std::cerr << "[y/N] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    // Any other answer, including an empty line or end of input, is a no.
    return answer == "y" || answer == "Y" || answer == "д" || answer == "Д";
}

std::optional<QString> ConsoleDialogs::inputText(const QString& caption, const QString& prompt,
                                                 const QString& initial, bool secret) {
    std::cerr << caption.toStdString() << "\n" << prompt.toStdString() << " " << std::flush;
    std::string line;
    bool ok = false;
    if (secret) {
        NoEcho guard;
        ok = bool(std::getline(std::cin, line));
    } else {
        ok = bool(std::getline(std::cin, line));
    }
    // End of input or a failed read gives nullopt, which the caller can tell apart from an empty
    // answer.
    if (!ok)
        return std::nullopt;
    // An empty answer takes the offered value, as pressing Enter in the dialog would.
    return line.empty() ? initial : QString::fromLocal8Bit(line.c_str());
}
