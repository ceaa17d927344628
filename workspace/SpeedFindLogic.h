#pragma once

// The quick search: what its fields ask for as a statement, the checks of the typed values, the
// rule of the "all organisations" box and the columns of its list, computed without a window.

#include "core/DataSetModel.h"
#include "workspace/Folders.h"

#include <QDate>
#include <QString>
#include <optional>

namespace vesk::ws {

// What the search fields hold, as typed (the form does not trim or convert them).
struct SearchFields {
    QDate from, to;      // request dates; null: no bound; `to` includes its whole day
    bool allOrg = false; // "Искать среди всех ЛПУ"
    QString kind;        // the selected key; empty or "0" (<Все>): every kind
    QString documentNumber;
    QDate creationDate; // null: any
    QString emdrid;
    QString surname, name, patrname;
    QString snils; // the digits of the masked field, separators left out
    QString birthYear;
};

// A typed value the search refuses before anything is read.
struct SearchInputError {
    enum class Field { Snils, BirthYear } field;
    QString message;
};
// The first refused value, or nothing when the fields can be searched.
std::optional<SearchInputError> CheckSearchFields(const SearchFields& f);

// The search statement, ordered by the first column. Every typed value is bound; a value that no
// stored one can equal (a character outside the connection's code page, or longer than its
// column) makes the statement find nothing. Raises the input checks' message.
Statement SpeedFindStatement(const SearchFields& f, const QString& organizationId);

// The state of "Искать среди всех ЛПУ" after the kind selector changed, for a user without the
// right to search every organisation: enabled exactly for a kind shared between organisations,
// unticked for any other. Nothing for a user with the right: the box is left as it is.
struct AllOrgBox {
    bool enabled = false;
    bool untick = false;
    bool operator==(const AllOrgBox&) const = default;
};
std::optional<AllOrgBox> AllOrgBoxFor(bool findAllOrg, const QString& kindKey);

// The shown columns of the result list, in display order.
QList<GridColumn> SpeedFindGridColumns();

// The status panel's text for a list of n documents.
QString FoundText(int n);

} // namespace vesk::ws
