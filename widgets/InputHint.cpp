#include "widgets/InputHint.h"

#include <QLineEdit>
#include <QToolTip>

namespace vesk::widgets {

namespace {
constexpr int hintMs = 4000;
}

void showInputHint(QWidget* field, const QString& text) {
    QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), text, field, QRect(), hintMs);
}

QString lengthHint(int limit) {
    return QStringLiteral("Не более %1 символов").arg(limit);
}

TextRule::TextRule(int limit, bool capitals, QLineEdit* edit)
    : QValidator(edit), limit_(limit), capitals_(capitals), edit_(edit) {}

QValidator::State TextRule::validate(QString& input, int&) const {
    if (capitals_)
        input = input.toUpper();
    if (limit_ <= 0 || input.size() <= limit_)
        return Acceptable;
    // A value put in by the program (a stored one) is left as it is; only typing is stopped.
    if (edit_->hasFocus())
        showInputHint(edit_, lengthHint(limit_));
    return Invalid;
}

void limitText(QLineEdit* edit, int limit, bool capitals) {
    edit->setValidator(new TextRule(limit, capitals, edit));
}

} // namespace vesk::widgets
