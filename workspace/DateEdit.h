#pragma once

// A date editor that may be empty: the empty state is shown as a blank field; Delete or Backspace
// on a fully selected field empties it.

#include <QDateEdit>

namespace vesk::ws {

class NullableDateEdit : public QDateEdit {
    Q_OBJECT
public:
    explicit NullableDateEdit(QWidget* parent = nullptr);
    // A null date when empty.
    QDate nullableDate() const;
    void setNullableDate(const QDate& date);
    void clear() override { setNullableDate({}); }

Q_SIGNALS:
    // Emitted on every change, the empty state included.
    void valueChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace vesk::ws
