#pragma once

// Fields say why they refuse what is typed: a short hint just under the field, gone after a few
// seconds. Text fields with a length limit stop at it and say the limit, rather than cutting a
// pasted text without a word.

#include <QValidator>

class QLineEdit;
class QWidget;

namespace vesk::widgets {

// Shows `text` under `field` for a few seconds.
void showInputHint(QWidget* field, const QString& text);

// The hint of a field that is full.
QString lengthHint(int limit);

// At most `limit` characters (0: any number), turned into capitals as they are typed when
// `capitals` is set. An edit that would go past the limit, typed or pasted, is refused whole and
// the field's hint says the limit.
class TextRule : public QValidator {
public:
    TextRule(int limit, bool capitals, QLineEdit* edit);
    State validate(QString& input, int& pos) const override;
    int limit() const { return limit_; }

private:
    int limit_;
    bool capitals_;
    QLineEdit* edit_;
};

// Puts the rule on the edit.
void limitText(QLineEdit* edit, int limit, bool capitals = false);

} // namespace vesk::widgets
