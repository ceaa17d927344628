#pragma once

// The document folders of the main window: their statements, columns and enabled states,
// computed without a window.

#include "core/LoginState.h"
#include "core/Statement.h"
#include "core/fb/Fb.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>

namespace vesk::ws {

constexpr int FolderCount = 10;
QString FolderCaption(int folder);
QStringList FolderCaptions();

// What the window's filters hold when a folder is built.
struct FolderFilter {
    int folder = 0;
    QDate from;   // null: no lower bound
    QDate to;     // null: no upper bound; inclusive as a calendar day
    QString kind; // empty: every kind
};

// The login values the folders depend on.
struct FolderUser {
    QString organizationId, signerId, signerSs;
    bool localAdmin = false, signOrganization = false;
    static FolderUser current();
};

// The folder's statement, ordered by the first column.
Statement FolderStatement(const FolderFilter& filter, const FolderUser& user);
// The folders whose documents wait for the user: "На подпись" and "На визировании у меня" (the
// employee's own signature), "Подписанные (для отправки в ВЕСК)" for the organisation signer (the
// organisation's signature and sending) and "Отправленные в ВЕСК с ошибкой" (refused documents,
// for error maintenance).
QList<int> AttentionFolders(const FolderUser& user);
// One grouped statement counting the documents of every attention folder as the folder lists
// them with the same filter; column "C" + folder number.
Statement FolderCountsStatement(const FolderFilter& filter, const FolderUser& user);
// Runs it on the query: folder -> number of documents.
QMap<int, int> CountFolders(fb::Query& q, const FolderFilter& filter, const FolderUser& user);
// The selector's caption of a folder with its count, "На подпись (5)"; no count shown for none.
QString FolderCaptionWithCount(int folder, int count);

// The signatures of one document as the signature list shows them.
Statement SignsStatement(const QString& organizationId, const QString& emdId);

// Enabled state of the main window's command buttons.
struct ButtonStates {
    bool sign = false, signAll = false, send = false, autoSend = false, del = false, lastError = false,
         resetTryCount = false;
    bool operator==(const ButtonStates&) const = default;
};
ButtonStates EnDis(int folder, const fb::Query& qEmd, bool signOrganization, bool localAdmin);

// What the session's database account may change, as the server grants it: a command that could
// only fail with the server's refusal is not offered, and refuses before it starts.
bool AccountMaySign(const AccountGrants& a);
bool AccountMaySend(const AccountGrants& a);
bool AccountMayClearErrors(const AccountGrants& a);
bool AccountMayResetTries(const AccountGrants& a);
bool AccountMayDelete(const AccountGrants& a);
bool AccountMayHandBack(const AccountGrants& a);
// The states of EnDis, less what the account may not change.
ButtonStates WithinAccount(ButtonStates b, const AccountGrants& a);

// The user directory is for the organisation's local administrator only; others are refused
// with a message.
void CheckUsersRight(bool localAdmin);

} // namespace vesk::ws
