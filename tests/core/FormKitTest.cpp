/*
 * Binds buttons, actions and signals to handlers through the widgets helpers and checks what the
 * user would see. onClicks pairs each button with a member of the form, onTriggered binds an
 * action, and onSignal binds a callable taking the signal's arguments or none. ScriptedDialogs
 * records any message that would appear, so the tests read from it whether an error reached the
 * program's handler.
 */
#include "widgets/FormKit.h"
#include "core/Errors.h"
#include "tests/common/ScriptedDialogs.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The buttons are children of the form. firstClick records its call, secondClick raises a message
// error, and quietClick throws Abort.
struct Form : QWidget {
    QPushButton* first = new QPushButton(this);
    QPushButton* second = new QPushButton(this);
    QStringList done;
    void firstClick() { done << "first"; }
    void secondClick() { vesk::raise(QStringLiteral("Второй отказал")); }
    void quietClick() { throw vesk::Abort(); }
};

} // namespace

// An error of a handler goes to the program's handler and never out of Qt's event loop; an
// abort stays silent; each button runs its own handler.
TEST(FormKit, ClicksAndActionsRunTheirOwnHandlerGuarded) {
    vesk::test::ScriptedDialogs dialogs;
    Form form;
    vesk::widgets::onClicks(&form, {{form.first, &Form::firstClick}, {form.second, &Form::secondClick}});
    QAction quiet;
    vesk::widgets::onTriggered(&quiet, &form, &Form::quietClick);

    form.first->click();
    EXPECT_EQ(form.done, QStringList{"first"});
    EXPECT_TRUE(dialogs.shown().isEmpty());
    form.second->click();
    // The failing second handler adds nothing to done, and its message is shown once.
    EXPECT_EQ(form.done, QStringList{"first"});
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(dialogs.lastText().contains("Второй отказал")) << dialogs.lastText().toStdString();
    quiet.trigger();
    // Abort shows no message: the count stays at one.
    EXPECT_EQ(dialogs.shown().size(), 1);
}

// A handler takes the signal's arguments, or none of them.
TEST(FormKit, SignalHandlersTakeTheArgumentsOrNone) {
    vesk::test::ScriptedDialogs dialogs;
    QWidget form;
    QComboBox box(&form);
    box.addItems({"a", "b", "c"});
    int index = -1, calls = 0;
    vesk::widgets::onSignal(&box, &QComboBox::currentIndexChanged, &form, [&](int i) { index = i; });
    // Both handlers stay connected to the same signal, and each runs on every change.
    vesk::widgets::onSignal(&box, &QComboBox::currentIndexChanged, &form, [&] { ++calls; });
    vesk::widgets::onSignal(&box, &QComboBox::currentTextChanged, &form, [](const QString& text) {
        if (text == "c")
            vesk::raise(QStringLiteral("Нельзя: ") + text);
    });
    box.setCurrentIndex(1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(calls, 1);
    // Index 1 sets the text to "b", which the third handler accepts.
    EXPECT_TRUE(dialogs.shown().isEmpty());
    box.setCurrentIndex(2);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(calls, 2);
    // Text "c" makes the third handler raise, yet the other two handlers still ran, and the error
    // appears as a message.
    EXPECT_TRUE(dialogs.lastText().contains("Нельзя: c")) << dialogs.lastText().toStdString();
}
