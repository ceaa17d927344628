#pragma once

// The date field of every window. It may be empty: the empty state is shown as a blank field, and
// Delete or Backspace on a fully selected field empties it. Dates are typed as they are written,
// dd.MM.yyyy: digits with or without separators, over the whole field after select-all or over
// one part (the day, the month, the year) where the cursor stands. A date that does not exist is
// refused in place: the field keeps its last good value and a hint says why. The arrows and the
// calendar work as in any date editor.

#include <QDateEdit>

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

Q_SIGNALS:
    // Emitted on every change, the empty state included.
    void valueChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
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
    // Ends a typed date that is not complete: a two-digit year is of this century, anything else
    // left unfinished gives the last good value back.
    void finishTyping();
    // Takes a complete typed text, or refuses it and shows the last good value.
    void settle(const QString& text, int cursor);
    void showTyping(const QString& text, int cursor);
    QDate announced_;
};

} // namespace vesk::widgets
