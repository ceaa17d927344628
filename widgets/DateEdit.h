#pragma once

// The date field of every window. It may be empty: the empty state is shown as a blank field, and
// Delete or Backspace on a fully selected field empties it. Dates are typed as they are written,
// dd.MM.yyyy: digits with or without separators, over the whole field after select-all or over
// one part (the day, the month, the year) where the cursor stands. A whole date typed without
// separators may be shorter: six digits are dd.MM.yy of this century, seven a one-digit day
// (d.MM.yyyy: "1122026" is 01.12.2026) or, when that is no date, a one-digit month (dd.M.yyyy:
// "2512026" is 25.01.2026). A date that does not exist, or one left unfinished, is refused in
// place: the field keeps its last good value and a hint says why. The arrows and the calendar
// work as in any date editor.

#include <QDateEdit>
#include <initializer_list>

namespace vesk::widgets {

class NullableDateEdit : public QDateEdit {
    Q_OBJECT
public:
    explicit NullableDateEdit(QWidget* parent = nullptr);
    // A null date when empty.
    QDate nullableDate() const;
    void setNullableDate(const QDate& date);
    void clear() override { setNullableDate({}); }

    QValidator::State validate(QString& input, int& pos) const override;

    // What the field said when it last refused a typed text, until it takes a date or a new one
    // is typed; empty when it refused nothing.
    const QString& refusal() const { return refusal_; }
    // A command that reads the field stops once for a refusal the user may not have seen: the
    // field gets the focus and says it again. False when there was none.
    bool repeatRefusal();

Q_SIGNALS:
    // Emitted on every change, the empty state included.
    void valueChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // Tab leaves the field, as in every other field, rather than walk its day, month and year.
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool wholeSelected() const;
    bool typing() const;
    // Keys that act on a date being typed; false for the editor's own keys.
    bool typingKey(QKeyEvent* event);
    void moveCursor(int key);
    void typeDigit(QChar digit);
    void typeSeparator();
    void erase(bool before);
    // Ends a typed date that is not complete: a short whole date is read as the header says,
    // anything else left unfinished is refused.
    void finishTyping();
    // Takes a complete typed text, or refuses it.
    void settle(const QString& text, int cursor);
    // Says why the text is not taken and shows the last good value.
    void refuse(const QString& hint);
    void showTyping(const QString& text, int cursor);
    QDate announced_;
    QString refusal_;
    int refusals_ = 0;
    // The digits of a whole date typed into a blank field, as typed; a separator, an erased
    // digit or a moved cursor make them positions of the field only (`positional_`).
    QString digits_;
    bool positional_ = true;
};

// A command over date fields (a dialog's OK, "Найти", "Фильтр") does not run on the value a
// field kept when it refused what was typed: it stops (vesk::Abort) at the first such field,
// which says why again.
void requireTypedDates(std::initializer_list<NullableDateEdit*> fields);

} // namespace vesk::widgets
