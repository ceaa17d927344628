/*
 * Free helpers for the commands: SQL run on the data module's database and transaction, the text
 * of a check constraint, required-field checks, re-sorting a query from a grid header click, file
 * names, a private temporary folder, whole-file writes through QSaveFile, and clearing login
 * passwords from argv. Each database helper goes through dataModule, so a missing connection
 * raises a message for the user instead of dereferencing a null pointer.
 */
#include "core/Helpers.h"
#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TDM& dataModule() {
    if (!DM)
        vesk::raise(QStringLiteral("Нет соединения с базой данных."));
    return *DM;
}

// Everything up to the first character above the blank, as the required-field check sees it.
QString trimLeft(const QString& text) {
    qsizetype i = 0;
    // Control characters count as blank too, so "\t x" gives "x".
    while (i < text.size() && text.at(i) <= QLatin1Char(' '))
        ++i;
    return text.mid(i);
}

QString defaultTempFolder() {
    // The per-user runtime folder comes first; otherwise a name in /tmp that carries the user id.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/VESK/");
    return QStringLiteral("/tmp/VESK-") + QString::number(getuid()) + QLatin1Char('/');
}

// Set by setTempFolder; an empty text means the default folder.
QString tempFolderOverride;

// The folder may already exist (an earlier run); in a shared /tmp it must still be a real folder
// of this user that nobody else can read or write into.
void ensurePrivateFolder(const QString& folder) {
    // Without the trailing slash, so that a symbolic link is seen as one.
    QByteArray path = QFile::encodeName(folder);
    // "…/VESK-<uid>/" becomes "…/VESK-<uid>", so that lstat sees a link itself rather than its
    // target.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    // A newly made folder already has mode 0700.
    if (mkdir(path.constData(), 0700) == 0)
        return;
    struct stat st {};
    // lstat does not follow a link, so only a real folder owned by this user is accepted.
    const bool ours =
        errno == EEXIST && lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
    // An own folder with a wider mode is narrowed to 0700; if chmod fails, the folder is refused.
    if (!ours || ((st.st_mode & 07777) != 0700 && chmod(path.constData(), 0700) != 0))
        vesk::raise(QStringLiteral("Не удается создать временную папку ") + folder);
}

bool hasBadPathChar(const QString& path) {
    for (const QChar c : {u'<', u'>', u'"', u'[', u']', u'|'})
        if (path.contains(c))
            return true;
    return false;
}

} // namespace

// The statement runs on the shared transaction. With commit, success commits in retaining mode and
// failure rolls back quietly, then rethrows the original error; without commit, the caller decides
// the transaction's outcome.
qint64 RunQuery(const QString& sql, bool commit, const SqlParams& params) {
    TDM& dm = dataModule();
    fb::Statement st(dm.Database, dm.Transaction);
    st.setSql(sql);
    for (const auto& [name, value] : params)
        st.setParam(name, value);
    try {
        const qint64 rows = st.execute();
        if (commit)
            dm.Transaction.commitRetaining();
        return rows;
    } catch (...) {
        if (commit)
            dm.Transaction.rollbackRetainingQuietly();
        throw;
    }
}

QString GetCheckByName(const QString& name) {
    TDM& dm = dataModule();
    fb::Query q(dm.Database, dm.Transaction);
    vesk::OpenStatement(q,
                        vesk::Statement{}.add(QStringLiteral("select descr from db_checks where name=:NAME"),
                                              QStringLiteral("NAME"), name));
    // An unknown constraint name gives an empty text.
    return q.isEmpty() ? QString() : q.field(0).asString();
}

QString GetCheckError(const std::exception& e) {
    const auto* err = dynamic_cast<const fb::Error*>(&e);
    if (!err || err->code() != fb::CheckViolation)
        return {};
    static const QString marker = QStringLiteral("CHECK constraint ");
    const qsizetype at = err->message().indexOf(marker);
    if (at < 0)
        return {};
    // From a message containing "CHECK constraint CHK_A on …", the name is the text from after the
    // marker up to the next blank, here "CHK_A"; with no blank after it, nothing is returned.
    const qsizetype start = at + marker.size();
    const qsizetype blank = err->message().indexOf(QLatin1Char(' '), start);
    if (blank < 0)
        return {};
    try {
        return GetCheckByName(err->message().mid(start, blank - start));
    } catch (...) {
        // A failed lookup (a lost connection) must not hide the error being reported.
        return {};
    }
}

void TestReq(const QList<ReqField>& fields) {
    // The first empty required field in list order raises; later fields are not checked.
    for (const ReqField& f : fields)
        if (f.required && trimLeft(f.text).isEmpty())
            vesk::raise(QStringLiteral("Поле '") + f.displayLabel +
                        QStringLiteral("' не должно быть пустым."));
}

int CountSubstring(const QString& pattern, const QString& text) {
    if (pattern.isEmpty())
        return 0;
    int count = 0;
    // Matches may overlap, because the search restarts one character on: "aa" in "aaaa" counts 3.
    for (qsizetype i = text.indexOf(pattern); i >= 0; i = text.indexOf(pattern, i + 1))
        ++count;
    return count;
}

void GridTitleBtnClick(fb::Query& query, const QString& fieldName) {
    vesk::WaitCursor wait;
    const int col = fieldName.isEmpty() ? -1 : query.fieldIndex(fieldName);
    if (col < 0)
        return;
    // The current row is remembered by ID when the query has one, else by bookmark, to be found
    // again after the reopen.
    const bool byId = query.hasField(QStringLiteral("ID"));
    const bool onRow = query.active() && query.recNo() >= 0 && query.recNo() < query.recordCount();
    const QVariant id = onRow && byId ? query.field(QStringLiteral("ID")).value() : QVariant();
    const int mark = onRow ? query.bookmark() : -1;

    // Clicking column 2 writes "order by 2", a second click appends " descending", and a third
    // writes "order by 2" again. The last SQL line must be the ordering line, because it is
    // overwritten.
    const QString order = QStringLiteral("order by ") + QString::number(col + 1);
    QStringList& sql = query.sql();
    if (sql.isEmpty())
        sql << order;
    else if (sql.last() != order)
        sql.last() = order;
    else
        sql.last() += QStringLiteral(" descending");

    // Reopening fires the closed and opened signals that reset any DataSetModel over this query.
    query.close();
    query.open();
    if (!onRow)
        return;
    if (byId)
        query.locate(QStringLiteral("ID"), id);
    else if (mark < query.recordCount())
        query.gotoBookmark(mark);
}

// Characters are removed rather than replaced; asFileName in FileChoice relies on an empty result
// to spot a bad character.
QString MakeValidFileName(const QString& name) {
    QString result = name;
    for (const QChar c : {u'"', u'*', u'/', u':', u'<', u'>', u'?', u'\\', u'|'})
        result.remove(c);
    return result;
}

namespace vesk {

QString rtrim(const QString& s) {
    qsizetype n = s.size();
    // Only spaces are trimmed, not tabs or other blanks.
    while (n > 0 && s[n - 1] == QLatin1Char(' '))
        --n;
    return s.left(n);
}

QString tempFolder() {
    // The folder is checked on every call, so one removed meanwhile is made again.
    QString folder = tempFolderOverride.isEmpty() ? defaultTempFolder() : tempFolderOverride;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    ensurePrivateFolder(folder);
    return folder;
}

void setTempFolder(const QString& folder) {
    tempFolderOverride = folder;
}

} // namespace vesk

QString GetVESKTempFileName(const QString& name, const QString& ext) {
    const QString folder = vesk::tempFolder();
    const QString base = MakeValidFileName(name);
    const QString dotExt = QLatin1Char('.') + ext;
    QString candidate = folder + base + dotExt;
    // "report.pdf" is taken, then "report-0.pdf", "report-1.pdf" and so on, up to the first name
    // that does not exist.
    for (int n = 0; QFileInfo::exists(candidate); ++n)
        candidate = folder + base + QLatin1Char('-') + QString::number(n) + dotExt;
    // A bad character, wherever it sits in the path, switches to the names R0, R1 and so on.
    if (hasBadPathChar(candidate)) {
        candidate = folder + QStringLiteral("R0") + dotExt;
        for (int n = 1; QFileInfo::exists(candidate); ++n)
            candidate = folder + QLatin1Char('R') + QString::number(n) + dotExt;
    }
    return candidate;
}

void SaveStringToAnsiFile(const QByteArray& text, const QString& fileName) {
    QSaveFile f(fileName);
    // QSaveFile writes to a temporary file and renames it on commit, so the target is replaced
    // only after a complete write.
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit())
        vesk::raise(QStringLiteral("Не удается записать файл ") + fileName + QStringLiteral("\r\n") +
                    f.errorString());
}

void SaveStringToFile(const QByteArray& text, const QByteArray& fileName) {
    // The name's bytes are decoded as Windows-1251 before use.
    SaveStringToAnsiFile(text, fb::fromWin1251(fileName.constData(), int(fileName.size())));
}

void WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        vesk::raise(QStringLiteral("Не удалось записать файл \"%1\":\r\n%2")
                        .arg(QDir::toNativeSeparators(path), f.errorString()));
}

namespace vesk {

void hideLoginPasswords(int argc, char** argv) {
    // For "LOGIN user password" in the arguments, the password's bytes are zeroed in place, so the
    // password no longer stays in the process's argument memory.
    for (int i = 1; i + 2 < argc; ++i)
        if (QByteArray(argv[i]).toUpper() == "LOGIN")
            std::memset(argv[i + 2], 0, std::strlen(argv[i + 2]));
}

} // namespace vesk
