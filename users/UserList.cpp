/*
 * Builds the user directory's behaviour on a fb::Query without any window: the list's statement,
 * columns, row style and counter, opening and reopening, the substring search and the deletion.
 * OpenUsers binds the logged-in organisation and moves to the first row. ReopenUsers runs the same
 * statement again and restores the position. Both return a UsersListState for the window to apply.
 * FindUser moves the query's own cursor, so a found user becomes the current record. DeleteUser
 * refuses the local administrator, asks, then hands over to the account path or deletes and
 * revokes in one retained transaction.
 */
#include "users/UserList.h"

#include "core/Account.h"
#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/Helpers.h"
#include "core/LoginState.h"
#include "users/Accounts.h"
#include "users/UserEdit.h"

#include <algorithm>
#include <cmath>

namespace vesk::users {

const QString FindCaption = QStringLiteral("Найти");
const QString NextCaption = QStringLiteral("Далее");

namespace {

void beepThrice() {
    for (int i = 0; i < 3; ++i)
        ui().beep();
}

// The caller upper-cases the text, so comparing upper-cased fields makes the match ignore letter
// case; contains makes it a substring match anywhere in either column.
bool matches(const fb::Query& q, const QString& upperText) {
    return q.field(QStringLiteral("NAME")).asString().toUpper().contains(upperText) ||
           q.field(QStringLiteral("FIO")).asString().toUpper().contains(upperText);
}

} // namespace

QStringList UsersSql() {
    return {
        QStringLiteral(
            "select name, S_USER.FAM||' '||S_USER.IM||' '||S_USER.OT FIO, DOL, LOCALADMIN, DATE_END"),
        userAccounts() ? QStringLiteral("from ") + usersTable() : QStringLiteral("from S_user"),
        QStringLiteral("where ORGANIZATION_ID=:ORGANIZATION_ID"),
        QStringLiteral("order by S_user.NAME"),
    };
}

QList<GridColumn> UsersGridColumns() {
    return {
        {QStringLiteral("NAME"), QStringLiteral("Пользователь"), 130, false, {}},
        {QStringLiteral("FIO"), QStringLiteral("ФИО"), 215, false, {}},
        {QStringLiteral("DOL"), QStringLiteral("Должность"), 122, false, {}},
    };
}

RowStyle UsersRowStyle(const fb::Query& q, int row) {
    const bool excluded = !q.at(row, QStringLiteral("DATE_END")).isNull();
    return RowStyle{excluded, excluded};
}

UsersListState UsersState(const fb::Query& q) {
    // Edit and delete are enabled only when the query is open and has at least one row.
    return {q.active() && !q.isEmpty(), QStringLiteral("Всего: ") + QString::number(q.recordCount())};
}

UsersListState OpenUsers(fb::Query& q) {
    OpenStatement(
        q, Statement{UsersSql(), {}}.bind(QStringLiteral("ORGANIZATION_ID"), login().pORGANIZATION_ID));
    q.first();
    return UsersState(q);
}

UsersListState ReopenUsers(fb::Query& q, const QString& name) {
    // The position is read before close, which loses it. With no name, or when the name is gone,
    // the old row number is used. For example, deleting the user on row 5 lands on row 5, now the
    // row after him, and a negative number becomes 0.
    const int row = q.recNo();
    q.close();
    q.open();
    q.first();
    if (name.isEmpty() || !q.locate(QStringLiteral("NAME"), name))
        q.setRecNo(std::max(row, 0));
    return UsersState(q);
}

QString FindUser(fb::Query& q, const QString& text, const QString& caption) {
    const QString wanted = text.toUpper();
    // An empty text only beeps and leaves the caption, and so the search mode, unchanged.
    if (wanted.isEmpty()) {
        beepThrice();
        return caption;
    }
    {
        WaitCursor wait;
        // "Далее" skips the current row, the earlier match; any other caption starts from the
        // first row.
        if (caption == NextCaption)
            q.next();
        else
            q.first();
        while (!q.eof() && !q.isEmpty()) {
            // The cursor stays on the match, and the "Далее" caption makes the next click continue
            // after it.
            if (matches(q, wanted))
                return NextCaption;
            q.next();
        }
    }
    // Not found: the caption goes back to FindCaption, so the next click searches from the first
    // row again.
    ui().inform(QStringLiteral("Подстрока \"") + text + QStringLiteral("\" не найдена."));
    beepThrice();
    return FindCaption;
}

bool DeleteUser(const QString& name, bool localAdmin) {
    if (localAdmin) {
        ui().inform(QStringLiteral("Администратора удалить нельзя!"));
        // The refusal leaves by Abort rather than by false, so the caller's reopen after a true
        // result is skipped too.
        throw Abort();
    }
    if (!ui().message(QStringLiteral("Вы уверены, что хотите удалить пользователя \"") + name +
                          QStringLiteral("\"?"),
                      QStringLiteral("Подтверждение"), Icon::Warning, Buttons::OkCancelDefaultCancel))
        return false;
    WaitCursor wait;
    // The revoke below takes the name into its text; a name it would refuse stops everything here.
    CheckUserNameChars(name);
    if (userAccounts()) {
        // Anything pending in the shared transaction is rolled back before DeleteUserAndAccount
        // runs.
        DM->Transaction.rollbackRetaining();
        DeleteUserAndAccount(name);
        return true;
    }
    // The delete and the revoke are committed together. On any failure both are rolled back and
    // the exception goes on to the caller.
    try {
        RunQuery(QStringLiteral("delete from S_USER where name=:NAME"), false,
                 {{QStringLiteral("NAME"), name}});
        RevokeAll(name);
        DM->Transaction.commitRetaining();
    } catch (...) {
        DM->Transaction.rollbackRetainingQuietly();
        throw;
    }
    return true;
}

QSize UsersMinimumSize(int closeButtonHeight) {
    // For example, a 30-pixel close button gives a scale of 1.2 and a minimum of 480 by 240.
    const double scale = closeButtonHeight / 25.0;
    return {int(std::lround(400 * scale)), int(std::lround(200 * scale))};
}

} // namespace vesk::users
