/*
 * Keeps the process-wide Dialogs pointer behind ui() and setUi, and builds CancellableWait and
 * messageOf on it.
 */
#include "core/Dialogs.h"
#include "core/Errors.h"

#include <stdexcept>

namespace vesk {

namespace {
Dialogs* current = nullptr;
}

Dialogs& ui() {
    if (!current)
        throw std::logic_error("no dialogs installed");
    return *current;
}

void setUi(Dialogs* dialogs) {
    current = dialogs;
}

// The pointer is taken once, so endWait goes to the dialogs that began the wait; with none
// installed, goesOn is always true.
CancellableWait::CancellableWait(const QString& text) : dialogs_(current) {
    if (dialogs_)
        dialogs_->beginWait(text);
}

CancellableWait::~CancellableWait() {
    if (dialogs_)
        dialogs_->endWait();
}

bool CancellableWait::goesOn() {
    return !dialogs_ || dialogs_->waitGoesOn();
}

QString messageOf(const std::exception& e) {
    if (auto m = dynamic_cast<const MessageError*>(&e))
        return m->message();
    return QString::fromUtf8(e.what());
}

} // namespace vesk
