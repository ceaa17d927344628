/*
 * Reports an exception that escaped a command. ShowIBException first opens a ReportScope, so an
 * installed view brackets the whole report. A non-database error, or any error raised while the
 * application is closing down, goes to a plain warning box. A database error is first written to
 * ErrorLog.txt beside the program. The program then ends if the connection is gone; otherwise the
 * error dialog shows it, or a message box does when no view is installed. currentView and
 * exitProcess are shared file state, set through setIBErrView and setProcessExit.
 */
#include "core/IBErrDlg.h"
#include "core/Clock.h"
#include "core/Config.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/IBErrMsg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <cstdlib>

namespace vesk {

namespace {

// Stays null until setIBErrView is called. While it is null, ReportScope does nothing and
// showIBError falls back to a message box.
IBErrView* currentView = nullptr;
// The default std::_Exit ends the process at once, without running atexit handlers or static
// destructors.
std::function<void(int)> exitProcess = [](int code) { std::_Exit(code); };

// The log is rewritten only when it is larger than LogLimit bytes. The rewrite keeps the last
// LogKeep bytes. Only a line end within the first LineSearch bytes of that tail is used to drop
// the cut first line.
const qint64 LogLimit = 100000;
const qint64 LogKeep = 50000;
const int LineSearch = 99;

// Without an installed dialog (a console tool) the report still reaches the user.
void showIBError(const QString& text, int code, const QString& messageText) {
    if (currentView) {
        currentView->showIBError(text, code, messageText);
        return;
    }
    ui().message(text + QStringLiteral("\r\n\r\n") + QString::number(code) + QStringLiteral("\r\n") +
                     messageText,
                 QStringLiteral("Ошибка сервера БД FireBird"), Icon::Error, Buttons::Ok);
}

// The log's tail from a whole line on, as the shortening keeps it.
QByteArray shortenedLog(const QByteArray& log) {
    // Example: a 120000-byte log keeps its last 50000 bytes. If "\r\n" is at offset 40, 42 more
    // bytes go and 49958 remain.
    QByteArray rest = log.right(LogKeep);
    const qsizetype lineEnd = rest.indexOf("\r\n");
    // If there is no line end within the first 99 bytes, the tail is kept as cut, including a
    // partial first line.
    if (lineEnd >= 0 && lineEnd < LineSearch)
        rest.remove(0, lineEnd + 2);
    return rest;
}

// The shortened log and the new entry replace the file in one step, or not at all.
bool rewriteLog(const QString& path, const QByteArray& entry) {
    QFile old(path);
    // If the old log cannot be read, nothing is written and the entry is lost.
    if (!old.open(QIODevice::ReadOnly))
        return false;
    const QByteArray kept = shortenedLog(old.readAll());
    old.close();
    // QSaveFile writes to a temporary file and replaces the log only on commit, so a failed write
    // leaves the old log whole.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(kept) != kept.size() || f.write(entry) != entry.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

// A failed append (a full disk) is cut back, so the log never ends in half an entry.
bool appendLog(const QString& path, const QByteArray& entry) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // The size is taken before writing, so a short write or failed flush can be cut back to it.
    const qint64 before = f.size();
    if (f.write(entry) == entry.size() && f.flush())
        return true;
    f.resize(before);
    return false;
}

// Calls beginReport on creation and endReport on destruction, so endReport also runs when the
// report throws.
class ReportScope {
public:
    ReportScope() {
        if (currentView)
            currentView->beginReport();
    }
    ~ReportScope() {
        if (currentView)
            currentView->endReport();
    }
    ReportScope(const ReportScope&) = delete;
    ReportScope& operator=(const ReportScope&) = delete;
};

void showDatabaseError(const fb::Error& e, fb::Database* db) {
    WriteErrorLog(errorLogEntry(e, vesk::now()));
    // The program ends only if db is non-null, still marked connected, and the error reports a
    // lost connection. A null db always leads to the dialog.
    if (db && db->connected() && e.lostConnection()) {
        ui().message(QStringLiteral("Отсутствует соединение с сервером! Все несохраненные данные будут "
                                    "потеряны.\r\n\r\nИсходное сообщение об ошибке: ") +
                         e.message(),
                     QStringLiteral("Ошибка"), Icon::Error, Buttons::Ok);
        // The return matters when tests replace exitProcess: the call then returns, and no dialog
        // follows.
        exitProcess(0);
        return;
    }
    showIBError(ibErrorText(e), e.code(), e.message());
}

} // namespace

void setIBErrView(IBErrView* view) {
    currentView = view;
}

void setProcessExit(std::function<void(int)> f) {
    exitProcess = std::move(f);
}

QString ibErrorText(const fb::Error& e) {
    QString text;
    // For fb::DbException, the message's first line is dropped and the rest is shown. A message
    // with no "\r\n" leaves the text empty, so the general sentence is used.
    if (e.code() == fb::DbException) {
        const qsizetype lineEnd = e.message().indexOf(QStringLiteral("\r\n"));
        if (lineEnd >= 0)
            text = e.message().mid(lineEnd + 2);
    } else {
        text = GetErrorName(e.code());
        // A missing or unreadable database: which file, already in the headline.
        static const QRegularExpression file(QStringLiteral("for file \"([^\"]+)\""));
        // The path is inserted only before a final period. Example: for file "D:/base.fdb" turns
        // "Ошибка при открытии файла." into "Ошибка при открытии файла "D:/base.fdb"."
        if (const QRegularExpressionMatch m = file.match(e.message());
            m.hasMatch() && text.endsWith(QLatin1Char('.')))
            text = text.chopped(1) + QStringLiteral(" \"") + m.captured(1) + QStringLiteral("\".");
    }
    return text.isEmpty() ? QStringLiteral("Сервер БД InterBase вернул ошибку.") : text;
}

QString errorLogEntry(const fb::Error& e, const QDateTime& when) {
    const QLocale locale;
    QString stamp = locale.toString(when.date(), QLocale::ShortFormat);
    // A time of exactly 00:00:00 is taken to mean "no time", and the entry carries the date alone.
    if (when.time() != QTime(0, 0)) {
        // The long time format without its time zone: hours, minutes and seconds.
        const QString format = locale.timeFormat(QLocale::LongFormat).remove(QLatin1Char('t')).trimmed();
        stamp += QLatin1Char(' ') + locale.toString(when.time(), format);
    }
    return stamp + QStringLiteral(": EIBError: ") + e.message() + QStringLiteral(" (") +
           QString::number(e.code()) + QLatin1Char(')');
}

QString errorLogPath() {
    return QDir(QFileInfo(programPath()).absolutePath()).filePath(QStringLiteral("ErrorLog.txt"));
}

} // namespace vesk

bool WriteErrorLog(const QString& s) {
    const QString path = vesk::errorLogPath();
    // The entry is stored in WIN1251 and ended with "\r\n" here, so callers pass text without a
    // line end.
    const QByteArray entry = fb::toWin1251(s) + "\r\n";
    const QFileInfo info(path);
    // A missing log, or one of exactly LogLimit bytes, is appended to. appendLog creates the file
    // when it is missing.
    if (info.exists() && info.size() > vesk::LogLimit)
        return vesk::rewriteLog(path, entry);
    return vesk::appendLog(path, entry);
}

void ShowIBException(const std::exception& E, fb::Database* db) {
    vesk::ReportScope scope;
    const auto* dbError = dynamic_cast<const fb::Error*>(&E);
    // While the application is closing down, even database errors get only the plain box. They are
    // not logged, and the program is not ended.
    if (!dbError || QCoreApplication::closingDown()) {
        vesk::ui().message(vesk::messageOf(E), QStringLiteral("Ошибка"), vesk::Icon::Warning,
                           vesk::Buttons::Ok);
        return;
    }
    vesk::showDatabaseError(*dbError, db);
}
