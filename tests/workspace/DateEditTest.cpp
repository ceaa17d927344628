// The date field of every window, typed into key by key: whole dates with and without
// separators, one part typed over, two-digit years, seven digits, impossible and unfinished dates
// refused aloud in place, the empty field, and the arrows that still step.

#include "widgets/DateEdit.h"
#include "core/Errors.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

using vesk::widgets::NullableDateEdit;

namespace {

// Starting date, shown as 05.03.2026: the day is at positions 0–1, the month at 3–4 and the year
// at 6–9, which is where cursorAt(3) and cursorAt(6) in the cases put the cursor.
const QDate good(2026, 3, 5);

// The field in a window of its own beside a second field that takes the focus away.
struct Window {
    // Owns both fields, which are destroyed with it.
    QWidget w;
    NullableDateEdit* edit = new NullableDateEdit(&w);
    QLineEdit* other = new QLineEdit(&w);
    // Counts valueChanged signals. The start date is set before the connection is made, so it is
    // not counted.
    int changes = 0;

    // The window is activated and awaited because focus and key clicks need an active window. The
    // "tabbed in" case refocuses with Qt::TabFocusReason to get the tab-in behaviour instead.
    explicit Window(const QDate& start) {
        auto* l = new QVBoxLayout(&w);
        l->addWidget(edit);
        l->addWidget(other);
        edit->setNullableDate(start);
        QObject::connect(edit, &NullableDateEdit::valueChanged, [this] { ++changes; });
        w.show();
        QApplication::setActiveWindow(&w);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        edit->setFocus(Qt::MouseFocusReason);
    }
    // Moves the cursor to a position in the shown text: Home, then one Right for each step.
    void cursorAt(int pos) {
        QTest::keyClick(edit, Qt::Key_Home);
        for (int i = 0; i < pos; ++i)
            QTest::keyClick(edit, Qt::Key_Right);
    }
    // Processing events makes the field handle losing focus, taking or refusing the typed date,
    // before anything is checked.
    void leave() {
        other->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }
};

// How the typing ends after the keys have been typed.
enum class Then { Nothing, Enter, Leave, Tab };

struct Case {
    const char* name;
    QDate start;
    std::function<void(Window&)> before; // where the typing begins
    const char* keys;
    Then then;
    QDate expected; // null: the field is empty
    // Expected valueChanged count, counted only from the start of typing; for example, "day, then
    // month, then year" expects 3, one for each finished part.
    int changes;
    const char* refusal = ""; // what the field says of a text it refused
};

// A plain function, so it converts to the cases' std::function.
void selectAll(Window& w) {
    w.edit->selectAll();
}

TEST(DateEdit, TypedDates) {
    const QDate empty;
    const Case cases[] = {
        {"whole date, digits only", good, selectAll, "01122026", Then::Nothing, QDate(2026, 12, 1), 1},
        {"whole date with separators", good, selectAll, "01.12.2026", Then::Nothing, QDate(2026, 12, 1), 1},
        {"other separators", good, selectAll, "01/12-2026", Then::Nothing, QDate(2026, 12, 1), 1},
        {"one-digit day and month", good, selectAll, "1.2.2026", Then::Nothing, QDate(2026, 2, 1), 1},
        {"two-digit year finished by Enter", good, selectAll, "1.2.27", Then::Enter, QDate(2027, 2, 1), 1},
        {"two-digit year finished by leaving", good, selectAll, "010227", Then::Leave, QDate(2027, 2, 1), 1},
        {"the day typed over", good, [](Window& w) { w.cursorAt(0); }, "15", Then::Nothing,
         QDate(2026, 3, 15), 1},
        {"the month typed over", good, [](Window& w) { w.cursorAt(3); }, "12", Then::Nothing,
         QDate(2026, 12, 5), 1},
        {"the year typed over", good, [](Window& w) { w.cursorAt(6); }, "2027", Then::Nothing,
         QDate(2027, 3, 5), 1},
        {"day, then month, then year", good, [](Window& w) { w.cursorAt(0); }, "28022027", Then::Nothing,
         QDate(2027, 2, 28), 3},
        {"tabbed in: the selected day typed over", good,
         [](Window& w) {
             // Leaving first makes the next focus a real tab-in.
             w.leave();
             w.edit->setFocus(Qt::TabFocusReason);
         },
         "28", Then::Nothing, QDate(2026, 3, 28), 1},
        {"one digit after Backspace", good,
         [](Window& w) {
             // Position 2 is just after the day "05", and Backspace removes its second digit;
             // typing 7 then gives day 07, that is 07.03.2026.
             w.cursorAt(2);
             QTest::keyClick(w.edit, Qt::Key_Backspace);
         },
         "7", Then::Nothing, QDate(2026, 3, 7), 1},
        {"empty field takes a whole date", empty, nullptr, "01122026", Then::Nothing, QDate(2026, 12, 1), 1},
        {"impossible date refused", good, selectAll, "31022026", Then::Nothing, good, 0,
         "Нет такой даты: 31.02.2026"},
        {"impossible day refused", QDate(2026, 2, 5), [](Window& w) { w.cursorAt(0); }, "31", Then::Nothing,
         QDate(2026, 2, 5), 0, "Нет такой даты: 31.02.2026"},
        {"month 13 refused", good, selectAll, "01132026", Then::Nothing, good, 0,
         "Нет такой даты: 01.13.2026"},
        {"a year before 1900 refused", good, selectAll, "01011899", Then::Nothing, good, 0,
         "Нет такой даты: 01.01.1899"},
        {"seven digits: a one-digit day", good, selectAll, "1122026", Then::Leave, QDate(2026, 12, 1), 1},
        {"seven digits finished by Enter", good, selectAll, "1112026", Then::Enter, QDate(2026, 11, 1), 1},
        {"seven digits finished by Tab", good, selectAll, "1122026", Then::Tab, QDate(2026, 12, 1), 1},
        {"an impossible month left by Tab", good, selectAll, "11.22.026", Then::Tab, good, 0,
         "Дата введена не полностью: 11.22.026_"},
        {"seven digits: a one-digit month where the day cannot be one digit", good, selectAll, "2512026",
         Then::Leave, QDate(2026, 1, 25), 1},
        {"seven digits that are no date refused", good, selectAll, "9992026", Then::Leave, good, 0,
         "Нет такой даты: 99.92.026_"},
        {"seven digits with a separator are positions", good, selectAll, "1.12.202", Then::Leave, good, 0,
         "Дата введена не полностью: 01.12.202_"},
        {"the year typed over and left unfinished", good, [](Window& w) { w.cursorAt(6); }, "202",
         Then::Leave, good, 0, "Дата введена не полностью: 05.03.202_"},
        {"unfinished date gives the old one back", good, selectAll, "0112", Then::Leave, good, 0,
         "Дата введена не полностью: 01.12.____"},
        {"unfinished date in an empty field leaves it empty", empty, nullptr, "01122", Then::Enter, empty, 0,
         "Дата введена не полностью: 01.12.2___"},
        {"Escape gives the old date back", good, selectAll, "0112\x1b", Then::Nothing, good, 0},
        {"letters are not typed", good, selectAll, "01a12b2026", Then::Nothing, QDate(2026, 12, 1), 1},
    };
    // Each case gets a fresh window, so neither focus nor a refusal carries over from one case to
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w(c.start);
        if (c.before)
            c.before(w);
        // Setting the cursor or focus in before can itself emit signals, so the counter is reset
        // here.
        w.changes = 0;
        for (const char* k = c.keys; *k; ++k) {
            // An escape character in the keys stands for the Escape key; every other character is
            // typed as text.
            if (*k == '\x1b')
                QTest::keyClick(w.edit, Qt::Key_Escape);
            else
                QTest::keyClicks(w.edit, QString(QLatin1Char(*k)));
        }
        if (c.then == Then::Enter)
            QTest::keyClick(w.edit, Qt::Key_Return);
        else if (c.then == Then::Leave)
            w.leave();
        else if (c.then == Then::Tab) {
            // Tab has to move the focus to the other field as well as ending the typing.
            QTest::keyClick(w.edit, Qt::Key_Tab);
            QApplication::processEvents();
            EXPECT_TRUE(w.other->hasFocus()) << "Tab leaves the field";
        }
        // A valid date is shown as dd.MM.yyyy and an empty field as a single space.
        const QString shown = c.expected.isValid() ? c.expected.toString("dd.MM.yyyy") : QString(" ");
        EXPECT_EQ(w.edit->text().toStdString(), shown.toStdString());
        EXPECT_EQ(w.edit->nullableDate(), c.expected);
        EXPECT_EQ(w.changes, c.changes);
        EXPECT_EQ(w.edit->refusal().toStdString(), std::string(c.refusal));
        // A non-empty refusal must also be on screen as the tooltip.
        if (*c.refusal) {
            EXPECT_EQ(QToolTip::text().toStdString(), std::string(c.refusal));
        }
    }
}

TEST(DateEdit, ShowsTheDateBeingTypedAndWhyOneIsRefused) {
    Window w(good);
    w.edit->selectAll();
    QTest::keyClicks(w.edit, "1.12");
    // The separator after a single digit pads the day to 01, and untyped positions show as
    // underscores; the held date does not change until the text is whole.
    EXPECT_EQ(w.edit->text(), "01.12.____");
    EXPECT_EQ(w.edit->nullableDate(), good) << "nothing is taken before the date is whole";
    QTest::keyClicks(w.edit, "2026");
    EXPECT_EQ(w.edit->text(), "01.12.2026");

    w.edit->selectAll();
    QTest::keyClicks(w.edit, "30022026");
    // 30.02.2026 is refused, so the field goes back to the last accepted date, 01.12.2026.
    EXPECT_EQ(w.edit->text(), "01.12.2026");
    EXPECT_EQ(QToolTip::text(), "Нет такой даты: 30.02.2026");
    // The refused date leaves the field selected: the next one replaces it.
    QTest::keyClicks(w.edit, "02032026");
    EXPECT_EQ(w.edit->nullableDate(), QDate(2026, 3, 2));
    EXPECT_TRUE(w.edit->refusal().isEmpty());
}

// A command that reads date fields stops once at a field that refused what was typed, which
// says it again with the focus; then it takes what the field shows.
TEST(DateEdit, CommandsStopOnceAtARefusedField) {
    Window w(good);
    NullableDateEdit* second = new NullableDateEdit(&w.w);
    second->setNullableDate(good);
    // Both fields hold accepted dates, so nothing stops the command.
    EXPECT_NO_THROW(vesk::widgets::requireTypedDates({w.edit, second}));
    w.edit->selectAll();
    // The field refuses this when focus leaves it and keeps 05.03.2026.
    QTest::keyClicks(w.edit, "11.22.026");
    w.leave();
    EXPECT_EQ(w.edit->nullableDate(), good);
    // The tooltip is hidden so the next check shows that requireTypedDates shows the refusal
    // again.
    QToolTip::hideText();
    // It passes over the accepted field, stops at the refused one with Abort, and gives that field
    // the focus.
    EXPECT_THROW(vesk::widgets::requireTypedDates({second, w.edit}), vesk::Abort);
    EXPECT_TRUE(w.edit->hasFocus());
    EXPECT_EQ(QToolTip::text(), "Дата введена не полностью: 11.22.026_");
    // The refusal stops a command only once; the second call accepts the date the field shows.
    EXPECT_NO_THROW(vesk::widgets::requireTypedDates({second, w.edit}));
}

TEST(DateEdit, ArrowsStepAndDeleteEmpties) {
    Window w(good);
    w.cursorAt(0);
    // With the cursor in the day, Up steps 05 to 06.
    QTest::keyClick(w.edit, Qt::Key_Up);
    EXPECT_EQ(w.edit->nullableDate(), QDate(2026, 3, 6));
    // An arrow during typing ends the typing first: the old date steps.
    w.cursorAt(3);
    QTest::keyClicks(w.edit, "1");
    // The typed month digit is dropped and the old date steps, so no placeholders are left.
    QTest::keyClick(w.edit, Qt::Key_Up);
    EXPECT_EQ(w.edit->text().count('_'), 0);
    EXPECT_TRUE(w.edit->nullableDate().isValid());

    w.edit->selectAll();
    // Deleting the whole selection empties the field.
    QTest::keyClick(w.edit, Qt::Key_Delete);
    EXPECT_TRUE(w.edit->nullableDate().isNull());
    QTest::keyClicks(w.edit, "3");
    QTest::keyClick(w.edit, Qt::Key_Backspace);
    QTest::keyClick(w.edit, Qt::Key_Backspace);
    // A digit typed and then erased in an empty field leaves it empty after focus moves away.
    w.leave();
    EXPECT_TRUE(w.edit->nullableDate().isNull());
}

} // namespace
