#include "widgets/DateEdit.h"

#include "core/Errors.h"
#include "widgets/InputHint.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>

namespace vesk::widgets {

namespace {

const QDate emptyDate(1899, 12, 30);
const QString format = QStringLiteral("dd.MM.yyyy");
// A date being typed shows its missing digits as this character.
const QChar blank = QLatin1Char('_');
const QString blankDate = QStringLiteral("__.__.____");

// The parts of dd.MM.yyyy: where each begins and how long it is.
struct Part {
    int start, length;
    int end() const { return start + length; }
};
constexpr Part parts[] = {{0, 2}, {3, 2}, {6, 4}};
constexpr int dateLength = 10;

bool isSeparatorAt(int pos) {
    return pos == 2 || pos == 5;
}

Part partAt(int pos) {
    for (const Part& p : parts)
        if (pos < p.end())
            return p;
    return parts[2];
}

bool isPartStart(int pos) {
    return pos == 0 || pos == 3 || pos == 6;
}

bool isTyping(const QString& text) {
    return text.size() == dateLength && text.contains(blank);
}

bool isSeparatorKey(const QString& text) {
    return text.size() == 1 && QStringLiteral("./,- ").contains(text.front());
}

void blankOut(QString& text, int from, int to) {
    for (int i = from; i < to && i < dateLength; ++i)
        if (!isSeparatorAt(i))
            text[i] = blank;
}

} // namespace

NullableDateEdit::NullableDateEdit(QWidget* parent) : QDateEdit(parent) {
    setCalendarPopup(true);
    setDisplayFormat(format);
    setMinimumDate(emptyDate);
    setSpecialValueText(QStringLiteral(" "));
    setDate(emptyDate);
    announced_ = emptyDate;
    // The editor repeats its date on Enter; the windows hear of changes only.
    connect(this, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (d == announced_)
            return;
        announced_ = d;
        refusal_.clear();
        Q_EMIT valueChanged();
    });
    lineEdit()->installEventFilter(this);
}

QDate NullableDateEdit::nullableDate() const {
    return date() == emptyDate ? QDate() : date();
}

void NullableDateEdit::setNullableDate(const QDate& d) {
    setDate(d.isValid() ? d : emptyDate);
}

QValidator::State NullableDateEdit::validate(QString& input, int& pos) const {
    // A date being typed is left as it stands until it is complete.
    if (isTyping(input))
        return QValidator::Intermediate;
    return QDateEdit::validate(input, pos);
}

bool NullableDateEdit::wholeSelected() const {
    return lineEdit()->hasSelectedText() && lineEdit()->selectedText() == lineEdit()->text();
}

bool NullableDateEdit::typing() const {
    return isTyping(lineEdit()->text());
}

void NullableDateEdit::keyPressEvent(QKeyEvent* event) {
    if (typingKey(event))
        return;
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        break;
    default:
        // Steps, Enter and the rest work on a whole date.
        finishTyping();
        break;
    }
    QDateEdit::keyPressEvent(event);
}

bool NullableDateEdit::typingKey(QKeyEvent* event) {
    const bool plain = !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    const QString text = event->text();
    if (plain && text.size() == 1 && text.front().isDigit()) {
        typeDigit(text.front());
        return true;
    }
    if (plain && isSeparatorKey(text)) {
        typeSeparator();
        return true;
    }
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        if (wholeSelected() || (nullableDate().isNull() && !typing()))
            clear();
        else
            erase(event->key() == Qt::Key_Backspace);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        if (!typing())
            return false;
        moveCursor(event->key());
        return true;
    case Qt::Key_Escape:
        if (!typing())
            return false;
        setDate(date());
        return true;
    default:
        // Nothing else is typed into a date.
        if (plain && typing() && !text.isEmpty() && text.front().isPrint()) {
            QApplication::beep();
            return true;
        }
        return false;
    }
}

// Moved by hand while a date is being typed: the editor would otherwise read the half-typed text
// and give the old date back.
void NullableDateEdit::moveCursor(int key) {
    positional_ = true;
    const int cur = lineEdit()->cursorPosition();
    int to = 0;
    if (key == Qt::Key_End)
        to = dateLength;
    else if (key == Qt::Key_Left)
        to = std::max(0, cur - 1);
    else if (key == Qt::Key_Right)
        to = std::min(dateLength, cur + 1);
    const QSignalBlocker block(lineEdit());
    lineEdit()->setCursorPosition(to);
}

void NullableDateEdit::focusOutEvent(QFocusEvent* event) {
    const int refusals = refusals_;
    finishTyping();
    QDateEdit::focusOutEvent(event);
    // The hint shown while the focus moves would go with the move; it is shown once it is done.
    if (refusals_ != refusals)
        QTimer::singleShot(0, this, [this] {
            if (!refusal_.isEmpty())
                showInputHint(this, refusal_);
        });
}

bool NullableDateEdit::focusNextPrevChild(bool next) {
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): the date editor's own walks its sections
    return QWidget::focusNextPrevChild(next);
}

void NullableDateEdit::mousePressEvent(QMouseEvent* event) {
    finishTyping();
    QDateEdit::mousePressEvent(event);
}

void NullableDateEdit::wheelEvent(QWheelEvent* event) {
    finishTyping();
    QDateEdit::wheelEvent(event);
}

bool NullableDateEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress)
        finishTyping();
    return QDateEdit::eventFilter(watched, event);
}

void NullableDateEdit::typeDigit(QChar digit) {
    QString text = lineEdit()->text();
    int pos = lineEdit()->cursorPosition();
    if (wholeSelected() || (nullableDate().isNull() && !isTyping(text))) {
        text = blankDate;
        pos = 0;
        refusal_.clear();
        digits_.clear();
        positional_ = false;
    } else if (lineEdit()->hasSelectedText()) {
        pos = lineEdit()->selectionStart();
        blankOut(text, pos, lineEdit()->selectionEnd());
    } else {
        if (isSeparatorAt(pos))
            ++pos;
        // Typed at the beginning of a part, the digits replace the whole part.
        if (isPartStart(pos))
            blankOut(text, pos, partAt(pos).end());
    }
    if (isSeparatorAt(pos))
        ++pos;
    if (pos >= dateLength || text.size() != dateLength) {
        QApplication::beep();
        return;
    }
    text[pos++] = digit;
    digits_ += digit;
    if (isSeparatorAt(pos))
        ++pos;
    if (text.contains(blank))
        showTyping(text, pos);
    else
        settle(text, pos);
}

// A separator ends the part being typed: one digit becomes "0" and that digit, and the cursor
// goes to the next part. Right after a part was filled the cursor is there already.
void NullableDateEdit::typeSeparator() {
    positional_ = true;
    QString text = lineEdit()->text();
    const int pos = lineEdit()->cursorPosition();
    if (text.size() != dateLength || (isPartStart(pos) && pos > 0) || pos >= parts[2].start)
        return;
    const Part& part = partAt(pos);
    const QString typed = text.mid(part.start, part.length);
    if (typed.front() != blank && typed.back() == blank) {
        text[part.start + 1] = typed.front();
        text[part.start] = QLatin1Char('0');
    }
    const int next = part.end() + 1;
    if (text.contains(blank))
        showTyping(text, next);
    else
        settle(text, next);
}

void NullableDateEdit::erase(bool before) {
    positional_ = true;
    QString text = lineEdit()->text();
    if (text.size() != dateLength)
        return;
    int pos = lineEdit()->cursorPosition();
    if (lineEdit()->hasSelectedText()) {
        pos = lineEdit()->selectionStart();
        blankOut(text, pos, lineEdit()->selectionEnd());
    } else if (before) {
        if (pos > 0 && isSeparatorAt(pos - 1))
            --pos;
        if (pos == 0)
            return;
        text[--pos] = blank;
    } else {
        if (isSeparatorAt(pos))
            ++pos;
        if (pos >= dateLength)
            return;
        text[pos] = blank;
    }
    showTyping(text, pos);
}

namespace {

// A date from its parts as typed; null when there is no such day.
QDate dateOf(const QString& day, const QString& month, const QString& year) {
    return QDate(year.toInt(), month.toInt(), day.toInt());
}

// Seven digits of a whole date: a one-digit day, or else a one-digit month.
QDate sevenDigitDate(const QString& digits) {
    const QDate oneDigitDay = dateOf(digits.left(1), digits.mid(1, 2), digits.mid(3));
    return oneDigitDay.isValid() ? oneDigitDay : dateOf(digits.left(2), digits.mid(2, 1), digits.mid(3));
}

} // namespace

void NullableDateEdit::finishTyping() {
    QString text = lineEdit()->text();
    if (!isTyping(text))
        return;
    if (!positional_ && digits_.size() == 7) {
        if (const QDate d = sevenDigitDate(digits_); d.isValid() && d > minimumDate()) {
            settle(d.toString(format), dateLength);
            return;
        }
        refuse(QStringLiteral("Нет такой даты: ") + text);
        return;
    }
    const QString year = text.mid(parts[2].start);
    if (text.left(5).contains(blank) || year.left(2).contains(blank) || year.mid(2) != QString(2, blank)) {
        refuse(QStringLiteral("Дата введена не полностью: ") + text);
        return;
    }
    text.replace(parts[2].start, 4, QStringLiteral("20") + year.left(2));
    settle(text, dateLength);
}

void NullableDateEdit::settle(const QString& text, int cursor) {
    const QDate typed = QDate::fromString(text, format);
    if (!typed.isValid() || typed <= minimumDate() || typed > maximumDate()) {
        refuse(QStringLiteral("Нет такой даты: ") + text);
        return;
    }
    positional_ = true;
    setDate(typed);
    // The editor follows the cursor to the part typed next, for the arrows.
    lineEdit()->setCursorPosition(std::min(cursor, int(lineEdit()->text().size())));
}

void NullableDateEdit::refuse(const QString& hint) {
    positional_ = true;
    ++refusals_;
    QApplication::beep();
    refusal_ = hint;
    showInputHint(this, hint);
    setDate(date());
    // Typed again, the next date replaces the whole field.
    selectAll();
}

bool NullableDateEdit::repeatRefusal() {
    if (refusal_.isEmpty())
        return false;
    const QString hint = refusal_;
    refusal_.clear();
    setFocus(Qt::OtherFocusReason);
    selectAll();
    QApplication::beep();
    showInputHint(this, hint);
    return true;
}

void requireTypedDates(std::initializer_list<NullableDateEdit*> fields) {
    for (NullableDateEdit* field : fields)
        if (field->repeatRefusal())
            throw vesk::Abort();
}

void NullableDateEdit::showTyping(const QString& text, int cursor) {
    // Quietly: the editor would read a half-typed date at once and give the old one back.
    const QSignalBlocker block(lineEdit());
    lineEdit()->setText(text);
    lineEdit()->setCursorPosition(cursor);
}

} // namespace vesk::widgets
