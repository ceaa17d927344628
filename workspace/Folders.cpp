/*
 * Builds the SQL of the main window's document folders, their attention counts and the signature
 * list, and works out which command buttons are enabled. FolderStatement assembles a common select
 * list, the folder's join and condition from folderCondition, the user's own signature rows where
 * restricted() asks for them and the window's filter, binding each parameter it names.
 * FolderCountsStatement reuses ownCondition and restricted() so that every count matches what the
 * folder would list, and CountFolders runs it and reads one column per folder. EnDis decides the
 * buttons from the folder and the current row, and WithinAccount then removes what the account's
 * grants would refuse.
 */
#include "workspace/Folders.h"

#include "core/Account.h"
#include "core/DM1.h"
#include "core/Errors.h"
#include "core/LoginState.h"

namespace vesk::ws {

namespace {

// Indexed by folder number, so this order is the order of the folder selector and of every switch
// on a folder below.
const char* const captions[FolderCount] = {
    "На подпись",
    "Подписанные (для отправки в ВЕСК)",
    "На визировании у меня",
    "Отправлены на визирование",
    "Отправленные в ВЕСК",
    "Успешно зарегистрированные в ВЕСК",
    "Отправленные в ВЕСК с ошибкой",
    "Отправленные в ВИМИС",
    "ВИМИС, которые не должны отправляться в ВЕСК",
    "Получены уведомления о связанных (ответах)",
};

// Ends with a comma because FolderStatement always appends a TS_NOTICE column after it. Only EMD
// and S_KIND columns are selected, so "distinct" folds together the rows a document gets for each
// of its signature rows.
const QString selectList = QStringLiteral(
    "select distinct EMD.ts, EMD.documentnumber, EMD.creationdate, S_KIND.NAME KIND_NAME, EMD.p_surname, "
    "EMD.p_name, EMD.p_patrname, EMD.p_birthdate, EMD.p_gender, EMD.p_snils, EMD.p_enp, EMD.description, "
    "EMD.replace_root, EMD.replace_version, EMD.PROGRAMVERSION, EMD.ts_send, EMD.error, "
    "EMD.registrationdate, "
    "EMD.emdrid, EMD.id, EMD.localuid, EMD.kind, EMD.organization, EMD.p_localid, EMD.signer_id, EMD.xml, "
    "EMD.text, EMD.ts_response, EMD.text_response, S_KIND.CNT_SIGNERS, EMD.TS_GETDOCUMENTFILE, "
    "EMD.SYNC_RESPONSE, EMD.VIMIS_STATUS, EMD.TRY_COUNT, EMD.DEPARTMENT_NAME, ");

// The latest send time of a file fetched for any notice pointing at the document; null when there
// is none.
const QString noticeColumn = QStringLiteral(
    "(SELECT max(GETFILEFROMVESK.TS_SEND) FROM NOTICE join GETFILEFROMVESK on "
    "(GETFILEFROMVESK.EMDRID=NOTICE.EMDRID) WHERE NOTICE.ASSOCIATION_EMDRID=EMD.EMDRID) TS_NOTICE ");

// What a folder asks of a document and its signature row, after the organisation's condition;
// folders 0 to 7 join the signature rows the same way.
QString ownCondition(int folder) {
    // Every text starts with "and ", which FolderCountsStatement strips by position; folder 7
    // takes the default.
    switch (folder) {
    case 0:
        return QStringLiteral("and cast(EMD.TS_SEND as date) is null and signs.TS_SIGN is null ");
    case 1:
        return QStringLiteral("and not exists(select * from signs where signs.EMDID=EMD.ID and signs.TS_Sign "
                              "is null) and cast(EMD.TS_SEND as date) is null and cast(TS_MO_SIGN as date) "
                              "is null ");
    case 2:
        return QStringLiteral("and signs.TS_Sign is null and cast(TS_MO_SIGN as date) is null and "
                              "cast(EMD.TS_SEND as date) is null ");
    case 3:
        return QStringLiteral("and signs.TS_Sign is null and cast(EMD.TS_SEND as date) is null and "
                              "cast(TS_MO_SIGN as date) is null ");
    case 4:
        return QStringLiteral("and (TS_SEND is not null or TS_MO_SIGN is not null)");
    case 5:
        return QStringLiteral("and TS_SEND is not null and EMD.EMDRID is not null ");
    case 6:
        return QStringLiteral("and TS_SEND is not null and EMD.TS_RESPONSE is not null and "
                              "cast(EMD.EMDRID as varchar(50)) is null ");
    default:
        return QStringLiteral("and (EMD.TS_VIMIS is not null)");
    }
}

// Ends with the where clause, so whatever follows it, ownCondition's text or addFilter's lines,
// must begin with "and".
const QString signsJoin =
    QStringLiteral("join signs on (signs.EMDID=EMD.ID) where EMD.ORGANIZATION=:ORGANIZATION_ID ");

QString folderCondition(int folder) {
    switch (folder) {
    // The left outer join keeps documents with no signature row; their signs columns are then
    // null, so a restricted user's SIGNER_ID condition leaves only documents with a row of theirs.
    case 8:
        return QStringLiteral(
            "left outer join signs on (signs.EMDID=EMD.ID) where EMD.ORGANIZATION=:ORGANIZATION_ID "
            "and (EMD.SEMD_BETA='+')");
    // Inner joins: a document is listed only when a notice points at it and a file for that notice
    // has been sent.
    case 9:
        return QStringLiteral(
            "join signs on (signs.EMDID=EMD.ID) join NOTICE on "
            "(NOTICE.ASSOCIATION_EMDRID=EMD.EMDRID) join GETFILEFROMVESK on "
            "(GETFILEFROMVESK.EMDRID=NOTICE.EMDRID and GETFILEFROMVESK.TS_SEND is not null) "
            "where EMD.ORGANIZATION=:ORGANIZATION_ID ");
    default:
        return signsJoin + ownCondition(folder);
    }
}

// Ordinary employees see only documents with a signature row of their own; administrators see
// the whole organisation, and the organisation signer too from folder 1 on.
bool restricted(int folder, const FolderUser& u) {
    // Example: an organisation signer who is not an administrator is limited to their own rows in
    // folders 0, 2 and 3 but sees every document in 1 and 4 to 9; an ordinary employee is limited
    // in every folder.
    if (u.localAdmin)
        return false;
    if (folder == 0 || folder == 2 || folder == 3)
        return true;
    return !u.signOrganization;
}

// The condition on the user's own signature rows; bindOwnRows gives its values.
QString ownRows(const FolderUser& u) {
    // Rows with no SIGNER_SS match any user; when the user has none, the rows are matched on
    // SIGNER_ID alone.
    QString condition = QStringLiteral("and signs.SIGNER_ID=:SIGNER_ID");
    if (!u.signerSs.isEmpty())
        condition += QStringLiteral(" and (signs.SIGNER_SS is null or signs.SIGNER_SS=:SIGNER_SS)");
    return condition;
}

// Binds exactly the parameters ownRows names, so the two must change together.
void bindOwnRows(const FolderUser& u, Statement& s) {
    s.bind(QStringLiteral("SIGNER_ID"), u.signerId);
    if (!u.signerSs.isEmpty())
        s.bind(QStringLiteral("SIGNER_SS"), u.signerSs);
}

// The window's date and kind filter, one line each.
void addFilter(const FolderFilter& f, Statement& s) {
    s.addDayPeriod(QStringLiteral("EMD.TS"), f.from, f.to);
    // An empty kind adds nothing; TfmMain::filter leaves the kind empty for "<Все>", so its key
    // "0" never reaches the statement.
    if (!f.kind.isEmpty())
        s.add(QStringLiteral("and EMD.KIND=:KIND"), QStringLiteral("KIND"), f.kind);
}

} // namespace

QString FolderCaption(int folder) {
    return QString::fromUtf8(captions[folder]);
}

QStringList FolderCaptions() {
    QStringList out;
    for (int i = 0; i < FolderCount; ++i)
        out << FolderCaption(i);
    return out;
}

FolderUser FolderUser::current() {
    return {vesk::login().pORGANIZATION_ID, vesk::login().pSIGNER_ID, vesk::login().pSIGNER_SS,
            vesk::login().pLocalAdmin, vesk::login().pSIGN_ORGANIZATION};
}

Statement FolderStatement(const FolderFilter& f, const FolderUser& u) {
    // Out-of-range numbers are clamped: -1 builds folder 0 and 12 builds folder 9.
    const int folder = std::clamp(f.folder, 0, FolderCount - 1);
    Statement s;
    // Folders before 4 get a null TS_NOTICE of the same type, so every folder returns the same
    // columns to the grid.
    s.lines << selectList +
                   (folder >= 4 ? noticeColumn : QStringLiteral("cast(null as timestamp) TS_NOTICE ")) +
                   QStringLiteral("from EMD left outer join S_KIND on (S_KIND.ID=EMD.KIND) ");
    // Bound for every folder, since each folderCondition text names ORGANIZATION_ID.
    s.bind(QStringLiteral("ORGANIZATION_ID"), u.organizationId);
    QString second = folderCondition(folder);
    if (restricted(folder, u)) {
        second += ownRows(u);
        bindOwnRows(u, s);
    }
    s.lines << second;
    addFilter(f, s);
    // The first column is EMD.ts.
    s.lines << QStringLiteral("order by 1");
    return s;
}

QList<int> AttentionFolders(const FolderUser& u) {
    if (u.signOrganization)
        return {0, 1, 2, 6};
    return {0, 2, 6};
}

Statement FolderCountsStatement(const FolderFilter& f, const FolderUser& u) {
    Statement s;
    s.bind(QStringLiteral("ORGANIZATION_ID"), u.organizationId);
    QStringList counts;
    bool ownRowsBound = false;
    // Example of the condition below: folder 6 gives "TS_SEND is not null and EMD.TS_RESPONSE is
    // not null and ...", the leading "and " removed by trimming and then skipping four characters.
    for (int folder : AttentionFolders(u)) {
        // The folder's own condition without its leading "and", and the user's rows where the
        // folder limits itself to them: a document counts when one of its rows would list it.
        QString condition = ownCondition(folder).trimmed().mid(4);
        // The own-rows condition goes inside this folder's case, not into the where clause, so it
        // narrows this count only.
        if (restricted(folder, u)) {
            condition += QLatin1Char(' ') + ownRows(u);
            // Several counts may name :SIGNER_ID; std::exchange returns the previous flag, so the
            // values are bound only for the first restricted folder.
            if (!std::exchange(ownRowsBound, true))
                bindOwnRows(u, s);
        }
        // Counting distinct EMD.ID counts a document once however many of its signature rows meet
        // the condition; each column is named C plus the folder number, e.g. C6.
        counts
            << QStringLiteral("count(distinct case when %1 then EMD.ID end) C%2").arg(condition).arg(folder);
    }
    s.lines << QStringLiteral("select ") + counts.join(QStringLiteral(", ")) + QStringLiteral(" from EMD");
    // The attention folders 0, 1, 2 and 6 all use signsJoin in FolderStatement too, so one inner
    // join of signs serves every count, with addFilter's lines after its where clause.
    s.lines << signsJoin.trimmed();
    addFilter(f, s);
    return s;
}

QMap<int, int> CountFolders(fb::Query& q, const FolderFilter& filter, const FolderUser& user) {
    OpenStatement(q, FolderCountsStatement(filter, user));
    QMap<int, int> counts;
    for (int folder : AttentionFolders(user))
        counts[folder] = int(q.field(QStringLiteral("C%1").arg(folder)).asInt64());
    q.close();
    return counts;
}

QString FolderCaptionWithCount(int folder, int count) {
    // Zero, or any negative count, shows the plain caption.
    if (count <= 0)
        return FolderCaption(folder);
    return FolderCaption(folder) + QStringLiteral(" (%1)").arg(count);
}

Statement SignsStatement(const QString& organizationId, const QString& emdId) {
    Statement s;
    // A signature row matches a user when either side has no SS or both are equal.
    s.lines << QStringLiteral("SELECT Signs.*, S_USER.NAME, S_USER.FAM||' '||S_USER.IM||' '||S_USER.OT FIO, "
                              "S_USER.DOL from Signs join ") +
                   usersTable() +
                   QStringLiteral(
                       " on (S_USER.LOCALID=Signs.SIGNER_ID) where "
                       "S_USER.ORGANIZATION_ID=:ORGANIZATION_ID and Signs.EMDID=:EMDID and "
                       "(Signs.SIGNER_SS is null or S_USER.SS is null or Signs.SIGNER_SS=S_USER.SS)");
    s.bind(QStringLiteral("ORGANIZATION_ID"), organizationId).bind(QStringLiteral("EMDID"), emdId);
    return s;
}

ButtonStates EnDis(int folder, const fb::Query& q, bool signOrganization, bool localAdmin) {
    ButtonStates b;
    // False for a closed or empty query and when there is no current record.
    const bool rows = q.active() && !q.isEmpty() && q.recNo() >= 0;
    // Signing in folders 0 and 2 only; in folder 1 sending needs the organisation signer, while
    // autoSend does not.
    b.sign = b.signAll = rows && (folder == 0 || folder == 2);
    b.send = signOrganization && rows && folder == 1;
    b.autoSend = rows && folder == 1;
    b.del = rows;
    // For the current row: not yet sent, yet with a SYNC_RESPONSE kept.
    b.lastError = rows && q.field(QStringLiteral("TS_SEND")).isNull() &&
                  !q.field(QStringLiteral("SYNC_RESPONSE")).isNull();
    // Depends only on being an administrator, with or without a current row.
    b.resetTryCount = localAdmin;
    return b;
}

bool AccountMaySign(const AccountGrants& a) {
    // Signing writes both TS_SIGN and TEXT of SIGNS, so both updates must be granted.
    return a.may('U', "SIGNS", "TS_SIGN") && a.may('U', "SIGNS", "TEXT");
}

bool AccountMaySend(const AccountGrants& a) {
    return a.may('U', "EMD", "TS_MO_SIGN") && a.may('U', "EMD", "XML");
}

bool AccountMayClearErrors(const AccountGrants& a) {
    return a.may('U', "EMD", "ERROR");
}

bool AccountMayResetTries(const AccountGrants& a) {
    return a.may('U', "EMD", "TRY_COUNT");
}

bool AccountMayDelete(const AccountGrants& a) {
    return a.may('D', "EMD");
}

bool AccountMayHandBack(const AccountGrants& a) {
    // The signing grants plus an update of EMD.TS_SEND.
    return AccountMaySign(a) && a.may('U', "EMD", "TS_SEND");
}

// lastError is left as EnDis gave it, since it names no grant.
ButtonStates WithinAccount(ButtonStates b, const AccountGrants& a) {
    b.sign = b.sign && AccountMaySign(a);
    b.signAll = b.signAll && AccountMaySign(a);
    b.send = b.send && AccountMaySend(a);
    b.autoSend = b.autoSend && AccountMaySend(a);
    b.del = b.del && AccountMayDelete(a);
    b.resetTryCount = b.resetTryCount && AccountMayResetTries(a);
    return b;
}

void CheckUsersRight(bool localAdmin) {
    if (!localAdmin)
        vesk::raise(
            QStringLiteral("Редактировать справочник пользователей программы может только Администратор!"));
}

} // namespace vesk::ws
