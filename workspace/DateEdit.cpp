/*
 * Gives QDateEdit an empty state: the minimum date stands for empty and is shown blank through the
 * special value text, and nullableDate and setNullableDate turn it into a null QDate and back.
 */
#include "workspace/DateEdit.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace vesk::ws {

namespace {
const QDate emptyDate(1899, 12, 30);
}

NullableDateEdit::NullableDateEdit(QWidget* parent) : QDateEdit(parent) {
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    setMinimumDate(emptyDate);
    setSpecialValueText(QStringLiteral(" "));
    // Starts empty; every later change, to or from empty, reaches valueChanged.
    setDate(emptyDate);
    connect(this, &QDateEdit::dateChanged, this, &NullableDateEdit::valueChanged);
}

QDate NullableDateEdit::nullableDate() const {
    return date() == emptyDate ? QDate() : date();
}

void NullableDateEdit::setNullableDate(const QDate& d) {
    setDate(d.isValid() ? d : emptyDate);
}

void NullableDateEdit::keyPressEvent(QKeyEvent* event) {
    // Delete or Backspace empties the field when all its text is selected or it is already empty;
    // any other key edits as usual.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) &&
        (lineEdit()->selectedText() == lineEdit()->text() || nullableDate().isNull())) {
        clear();
        return;
    }
    QDateEdit::keyPressEvent(event);
}

} // namespace vesk::ws
