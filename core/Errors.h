#pragma once

#include <QString>
#include <exception>
#include <string>

namespace vesk {

// A command that cannot go on raises this with a Russian message; the application-wide
// handler shows it in a plain message box.
class MessageError : public std::exception {
public:
    explicit MessageError(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// A refusal that has already been explained to the user; the handler shows nothing.
class Abort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

[[noreturn]] inline void raise(const QString& message) {
    throw MessageError(message);
}

// The text of any exception, as the handler would show it.
QString messageOf(const std::exception& e);

} // namespace vesk
