#pragma once

// The plumbing every form repeats: handlers connected so that their errors reach the program's
// handler, text fields under their rule, a window centred on the screen.

#include "core/Guard.h"

#include <QAbstractButton>
#include <QAction>
#include <initializer_list>
#include <type_traits>
#include <utility>

class QLineEdit;
class QWidget;

namespace vesk::widgets {

// A handler of a form as a slot: it runs inside vesk::guard, since Qt does not let an error
// cross its event loop. The handler takes the signal's arguments, or none.
template <class Handler> struct Guarded {
    Handler handler;
    template <class... Args> void operator()(Args&&... args) const {
        vesk::guard([&] {
            if constexpr (std::is_invocable_v<const Handler&, Args...>)
                handler(std::forward<Args>(args)...);
            else
                handler();
        });
    }
};

// Connects a signal to a guarded handler.
template <class Sender, class Signal, class Handler>
QMetaObject::Connection onSignal(const Sender* sender, Signal signal, const QObject* context,
                                 Handler handler) {
    return QObject::connect(sender, signal, context, Guarded<Handler>{std::move(handler)});
}

// A click on the button runs the handler, guarded.
template <class Handler>
QMetaObject::Connection onClick(const QAbstractButton* button, const QObject* context, Handler handler) {
    return onSignal(button, &QAbstractButton::clicked, context, std::move(handler));
}
template <class Form>
QMetaObject::Connection onClick(const QAbstractButton* button, Form* form, void (Form::*handler)()) {
    return onClick(button, form, [form, handler] { (form->*handler)(); });
}

// The action runs the form's handler, guarded.
template <class Form>
QMetaObject::Connection onTriggered(const QAction* action, Form* form, void (Form::*handler)()) {
    return onSignal(action, &QAction::triggered, form, [form, handler] { (form->*handler)(); });
}

// The buttons of a form with their handlers, each click guarded.
template <class Form>
void onClicks(Form* form,
              std::initializer_list<std::pair<const QAbstractButton*, void (Form::*)()>> handlers) {
    for (const auto& [button, handler] : handlers)
        onClick(button, form, handler);
}

// A text field that stops at `limit` characters and says so (0: any number); with `capitals`
// every letter becomes its capital as it is typed.
QLineEdit* limitedEdit(QWidget* parent, int limit, bool capitals = false);
inline QLineEdit* capitalsEdit(QWidget* parent, int limit) {
    return limitedEdit(parent, limit, true);
}

// Places the window in the middle of the primary screen's free area.
void centerOnScreen(QWidget* window);

} // namespace vesk::widgets
