#pragma once

// ":NAME" placeholders: the values a query or statement binds by name, and the text the server
// is given, where each placeholder stands as "?".

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <string>

namespace fb {

// Parameter binding shared by queries and statements: ":NAME" placeholders in the text.
class Params {
public:
    void set(const QString& name, const QVariant& value);
    void clear() { names_.clear(), values_.clear(); }
    const QStringList& names() const { return names_; }
    QVariant value(const QString& name) const;
    bool contains(const QString& name) const { return names_.contains(name, Qt::CaseInsensitive); }

private:
    QStringList names_;
    QList<QVariant> values_;
};

// The statement's text in WIN1251 with every ":NAME" placeholder outside quotes and comments
// replaced by "?"; the names are appended in order. In an execute block only the input parameter
// list takes values: in its body ":NAME" is the block's own variable and stays.
std::string positional(const QString& sql, QStringList& names);

} // namespace fb
