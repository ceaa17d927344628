#pragma once

// The user directory's logic without a window: the list of the organisation's users, its
// columns and counter, the search over names and full names and the deletion of a user.

#include "core/DataSetModel.h"
#include "core/fb/Fb.h"

#include <QList>
#include <QSize>
#include <QString>

namespace vesk::users {

// The list's statement: its third line limits it to the logged-in organisation.
QStringList UsersSql();
QList<GridColumn> UsersGridColumns();
// An excluded user (an exclusion date) is drawn red and bold over the whole row.
RowStyle UsersRowStyle(const fb::Query& q, int row);

// What the window shows after the list has been opened.
struct UsersListState {
    bool editEnabled = false; // "Изменить" and "Удалить"
    QString countText;
    bool operator==(const UsersListState&) const = default;
};
UsersListState UsersState(const fb::Query& q);

// Opens the list on the first row.
UsersListState OpenUsers(fb::Query& q);
// Opens it again and goes back to the user of that name when he is still there, else to the
// row that stood at the same place.
UsersListState ReopenUsers(fb::Query& q, const QString& name);

// "Найти"/"Далее": the next row whose name or full name contains the text, in any letter case.
// `caption` is the button's caption ("Далее" continues after the current row); the new caption
// comes back.
QString FindUser(fb::Query& q, const QString& text, const QString& caption);
extern const QString FindCaption;
extern const QString NextCaption;

// "Удалить": refuses the local administrator, asks, then deletes the user and revokes his
// privileges in one commit. False when the user declined; the list then stays as it is.
bool DeleteUser(const QString& name, bool localAdmin);

// The smallest size of the window: 400 by 200 scaled by the close button's height against the
// 25 pixels it was laid out for.
QSize UsersMinimumSize(int closeButtonHeight);

} // namespace vesk::users
