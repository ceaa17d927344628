/*
 * Tests how server errors are turned into user-facing reports. GetErrorName maps codes to fixed
 * texts, and ibErrorText picks the headline for an error. ShowIBException and the data module's
 * exception handler choose between the error view, a plain message box and ending the program, and
 * WriteErrorLog appends to ErrorLog.txt beside the program. RecordingView, ProgramFolder and
 * ExitRecorder each install a hook in their constructor and remove it in their destructor, so a
 * test declares them as locals to capture what is shown, redirect the log into a temporary folder
 * and keep a process exit from ending the test run.
 */
#include "core/Errors.h"
#include "core/Config.h"
#include "core/DM1.h"
#include "core/IBErrDlg.h"
#include "core/IBErrMsg.h"
#include "tests/core/DmFixture.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using vesk::test::DmFixture;

namespace {

// Expands inclusive code ranges into the full list of codes that have a text. Together the ranges
// hold the 305 codes asserted in TableHoldsExactlyTheListedCodes.
QList<int> listedCodes() {
    const QList<std::pair<int, int>> ranges = {
        {335544321, 335544326}, {335544328, 335544329}, {335544333, 335544337}, {335544339, 335544342},
        {335544344, 335544362}, {335544365, 335544365}, {335544373, 335544373}, {335544375, 335544375},
        {335544378, 335544381}, {335544383, 335544387}, {335544389, 335544389}, {335544391, 335544406},
        {335544414, 335544417}, {335544422, 335544424}, {335544427, 335544430}, {335544432, 335544432},
        {335544434, 335544435}, {335544438, 335544439}, {335544441, 335544444}, {335544446, 335544446},
        {335544451, 335544455}, {335544460, 335544466}, {335544469, 335544477}, {335544481, 335544482},
        {335544485, 335544486}, {335544488, 335544496}, {335544499, 335544502}, {335544505, 335544512},
        {335544515, 335544516}, {335544519, 335544522}, {335544528, 335544530}, {335544544, 335544544},
        {335544547, 335544547}, {335544553, 335544553}, {335544557, 335544558}, {335544560, 335544560},
        {335544563, 335544565}, {335544569, 335544582}, {335544584, 335544584}, {335544586, 335544593},
        {335544595, 335544596}, {335544598, 335544599}, {335544604, 335544604}, {335544606, 335544606},
        {335544608, 335544608}, {335544612, 335544623}, {335544625, 335544625}, {335544628, 335544629},
        {335544631, 335544632}, {335544634, 335544636}, {335544641, 335544641}, {335544646, 335544651},
        {335544653, 335544657}, {335544661, 335544669}, {335544673, 335544678}, {335544680, 335544680},
        {335544686, 335544687}, {335544689, 335544693}, {335544697, 335544701}, {335544704, 335544706},
        {335544708, 335544709}, {335544711, 335544714}, {335544716, 335544729}, {335544732, 335544745},
        {335544747, 335544756}, {335544763, 335544763}, {335544786, 335544787}, {335544789, 335544789},
        {335544793, 335544793}, {335741039, 335741039}, {336068812, 336068818}, {336330754, 336330754},
        {336331015, 336331018}};
    QList<int> codes;
    for (const auto& [from, to] : ranges)
        for (int c = from; c <= to; ++c)
            codes << c;
    return codes;
}

// Records what the error dialog would show.
class RecordingView : public vesk::IBErrView {
public:
    struct Shown {
        QString text;
        int code;
        QString message;
    };
    // The view stays installed for the lifetime of the local that declares it, and each report is
    // recorded instead of shown.
    RecordingView() { vesk::setIBErrView(this); }
    ~RecordingView() override { vesk::setIBErrView(nullptr); }
    void showIBError(const QString& text, int code, const QString& message) override {
        shown.push_back({text, code, message});
    }
    QList<Shown> shown;
};

// The program file in a folder of the test's own, so the log lands there.
class ProgramFolder {
public:
    // The log path below lies in the same temporary folder as this program path, so log output
    // never reaches a real program folder.
    ProgramFolder() { vesk::setProgramPath(dir.filePath("vesk")); }
    ~ProgramFolder() { vesk::setProgramPath({}); }
    QString log() const { return dir.filePath("ErrorLog.txt"); }
    QByteArray logBytes() const {
        QFile f(log());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeLog(const QByteArray& bytes) const {
        QFile f(log());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir dir;
};

// A process exit that the test survives.
class ExitRecorder {
public:
    ExitRecorder() {
        // Records exit codes instead of ending the process, so the exit after a lost connection
        // can be checked.
        vesk::setProcessExit([this](int code) { codes << code; });
    }
    ~ExitRecorder() {
        // Puts back an immediate exit, which skips destructors and atexit handlers.
        vesk::setProcessExit([](int code) { std::_Exit(code); });
    }
    QList<int> codes;
};

} // namespace

TEST(ErrorMessages, TableHoldsExactlyTheListedCodes) {
    const QList<int> codes = listedCodes();
    ASSERT_EQ(codes.size(), 305);
    QSet<QString> distinct;
    for (int code : codes) {
        const QString text = GetErrorName(code);
        EXPECT_FALSE(text.trimmed().isEmpty()) << code;
        EXPECT_TRUE(text.endsWith('.') || text.endsWith(QStringLiteral("ссылки."))) << code;
        distinct.insert(text);
    }
    // 305 codes but only 287 texts: the five shared groups in SharedMessages hold 23 codes for 5
    // texts, which accounts for the 18 repeats.
    EXPECT_EQ(distinct.size(), 287);
    // Neighbours of the listed codes are not in the table.
    const QSet<int> listed(codes.begin(), codes.end());
    // Wide windows around each block of codes, so a text attached to an unlisted neighbour is
    // found. ASSERT stops at the first such code instead of reporting hundreds.
    const QList<std::pair<int, int>> around = {
        {335544300, 335544800}, {335741000, 335741100}, {336068800, 336068830}, {336330740, 336331030}};
    for (const auto& [from, to] : around) {
        for (int code = from; code <= to; ++code) {
            if (!listed.contains(code)) {
                ASSERT_TRUE(GetErrorName(code).isEmpty()) << code;
            }
        }
    }
    // 335544517 is the code raised by a user-defined database exception (see
    // DatabaseExceptionShowsItsOwnText) and has no table text. Code 0 has none either.
    EXPECT_TRUE(GetErrorName(335544517).isEmpty());
    EXPECT_TRUE(GetErrorName(0).isEmpty());
}

TEST(ErrorMessages, EverydayErrorsHaveTheirOwnTexts) {
    const QList<std::pair<int, QString>> cases = {
        {335544321, "Арифметическая ошибка, переполнение числа или урезание строки."},
        {335544336, "Эта запись редактируется другим пользователем."},
        {335544345, "Конфликт блокировок."},
        {335544349, "Попытка запомнить дублирующее значение (для уникального индекса)."},
        {335544352, "Нет разрешения доступа."},
        {335544466,
         "Нарушение ссылочной целостности !\rВозможно Вы пытаетесь удалить запись, на которую имеются "
         "ссылки."},
        {335544472, "Такие имя и пароль не определены. Возможно Вы их неправильно набрали."},
        {335544506, "Идет отключение базы данных администратором. Закройте программу."},
        {335544558, "Операция нарушает ограничение контроля."},
        {335544665, "Дубликат записи."},
        {335544721, "Не удается выполнить сетевой запрос к серверу."},
        {335544741, "Соединение с базой данных потеряно."},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(GetErrorName(code), text) << code;
}

TEST(ErrorMessages, SharedMessages) {
    const QList<std::pair<QString, QList<int>>> groups = {
        {"Внутренняя ошибка.",
         {335544384, 335544385, 335544387, 335544392, 335544397, 335544398, 335544399, 335544400, 335544401,
          335544402, 335544416, 335544417, 335544422, 335544423, 335544579}},
        {"Неправильный индекс (ключ) базы данных.", {335544322, 335544354}},
        {"Возможность не поддерживается.", {335544378, 335544763}},
        {"База данных повреждена.", {335544404, 335544415}},
        {"Символ неизвестен.", {335544612, 335544634}},
    };
    for (const auto& [text, codes] : groups) {
        for (int code : codes)
            EXPECT_EQ(GetErrorName(code), text) << code;
        // Counting every listed code that has this text proves that the group is complete, not
        // only that its members match.
        int users = 0;
        for (int code : listedCodes())
            users += GetErrorName(code) == text;
        EXPECT_EQ(users, codes.size()) << text.toStdString();
    }
}

TEST(ErrorReport, UniqueKeyShowsDuplicateWithCodeAndServerText) {
    DmFixture f;
    ProgramFolder program;
    RecordingView view;
    f.t.exec("insert into SPARAMS (FIDENT, FVALUE) values ('A', '1')");
    // A second row with the same FIDENT is refused. failing() rolls back retaining and returns the
    // error instead of throwing it.
    const fb::Error e = f.failing("insert into SPARAMS (FIDENT, FVALUE) values ('A', '2')");
    ASSERT_EQ(e.code(), 335544665);

    // A mapped server error goes to the error view with the table text, the code and the raw
    // server message. No message box is shown, and the log gains a line that ends with the code in
    // parentheses.
    f.dm.ApplicationEvents1Exception(e);
    ASSERT_EQ(view.shown.size(), 1);
    EXPECT_EQ(view.shown[0].text, QString("Дубликат записи."));
    EXPECT_EQ(view.shown[0].code, 335544665);
    EXPECT_EQ(view.shown[0].message, e.message());
    EXPECT_TRUE(e.message().contains("SPARAMS")) << e.message().toStdString();
    EXPECT_TRUE(f.dialogs.shown().isEmpty());

    const QByteArray log = program.logBytes();
    EXPECT_TRUE(log.endsWith(" (335544665)\r\n"));
    // The log holds the server message converted to Windows-1251, after the date and time and the
    // EIBError tag.
    EXPECT_TRUE(log.contains(": EIBError: " + fb::toWin1251(e.message()) + " (335544665)\r\n"));
}

TEST(ErrorReport, DatabaseExceptionShowsItsOwnText) {
    DmFixture f;
    ProgramFolder program;
    RecordingView view;
    fb::executeScript(f.t.db(), "create exception E_SIGNED 'Документ уже подписан.';");
    const fb::Error e = f.failing("execute block as begin exception E_SIGNED; end");
    ASSERT_EQ(e.code(), 335544517);

    f.dm.ApplicationEvents1Exception(e);
    ASSERT_EQ(view.shown.size(), 1);
    // The view gets the message without its first line and the CR LF after it. Adding 2 to the
    // first line's length skips both.
    const QString firstLine = e.message().section("\r\n", 0, 0);
    EXPECT_EQ(view.shown[0].text, e.message().mid(firstLine.size() + 2));
    EXPECT_TRUE(view.shown[0].text.contains("Документ уже подписан.")) << view.shown[0].text.toStdString();
    EXPECT_FALSE(view.shown[0].text.contains(firstLine));
}

TEST(ErrorReport, DatabaseExceptionTextIsEverythingAfterTheFirstLine) {
    // Only the first line is dropped and any later lines stay. When nothing follows the first
    // line, with or without a trailing CR LF, the generic server-error text is shown. An unknown
    // code gets the same generic text.
    const QList<std::pair<QString, QString>> cases = {
        {"exception 1\r\nНельзя удалить подписанный документ.", "Нельзя удалить подписанный документ."},
        {"exception 1\r\nE_X\r\nтекст", "E_X\r\nтекст"},
        {"exception 1", "Сервер БД InterBase вернул ошибку."},
        {"exception 1\r\n", "Сервер БД InterBase вернул ошибку."},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(vesk::ibErrorText(fb::Error(fb::DbException, message)), shown);
    EXPECT_EQ(vesk::ibErrorText(fb::Error(335599999, "unknown")),
              QString("Сервер БД InterBase вернул ошибку."));
}

// A database that is not there is named in the headline, before anyone opens the details.
TEST(ErrorReport, InputOutputErrorNamesTheFile) {
    // The headline names the file given in quotes in the server message. Without such a file it is
    // the plain input-output error text.
    const fb::Error missing(335544344, "I/O error during \"open\" operation for file \"/srv/db/Мед.fdb\"\r\n"
                                       "-Error while trying to open file\r\n-No such file or directory");
    EXPECT_EQ(vesk::ibErrorText(missing),
              QString("Ошибка ввода-вывода при работе с файлом \"/srv/db/Мед.fdb\"."));
    EXPECT_EQ(vesk::ibErrorText(fb::Error(335544344, "I/O error")),
              QString("Ошибка ввода-вывода при работе с файлом."));
}

TEST(ErrorReport, CheckViolationWithDescriptionShowsOnlyTheDescription) {
    DmFixture f;
    ProgramFolder program;
    RecordingView view;
    // This insert breaks a check that has a description in DB_CHECKS. The description is then
    // shown as a warning captioned "Ошибка ввода", the error view stays unused and nothing is
    // logged.
    const fb::Error e = f.failing("insert into S_USER (NAME, FAM, IM, OT, ORGANIZATION_ID, SIGNER) values "
                                  "('U', 'Ф', 'И', 'О', 'ORG1', 'x')");
    ASSERT_EQ(e.code(), 335544558);

    f.dm.ApplicationEvents1Exception(e);
    EXPECT_TRUE(view.shown.isEmpty());
    ASSERT_EQ(f.dialogs.shown().size(), 1);
    EXPECT_EQ(f.dialogs.shown()[0].text, QString("Права пользователя задаются только знаками \"+\" (есть "
                                                 "право) и \"-\" или пустым значением (нет права)."));
    EXPECT_EQ(f.dialogs.shown()[0].caption, QString("Ошибка ввода"));
    EXPECT_EQ(f.dialogs.shown()[0].icon, vesk::Icon::Warning);
    EXPECT_TRUE(program.logBytes().isEmpty());
}

TEST(ErrorReport, CheckViolationWithoutDescriptionShowsTheDialog) {
    DmFixture f;
    ProgramFolder program;
    RecordingView view;
    // Emptying DB_CHECKS removes the description, so the same violation falls back to the mapped
    // text in the error view.
    f.t.exec("delete from DB_CHECKS");
    const fb::Error e = f.failing("insert into S_USER (NAME, FAM, IM, OT, ORGANIZATION_ID, SIGNER) values "
                                  "('U', 'Ф', 'И', 'О', 'ORG1', 'x')");

    f.dm.ApplicationEvents1Exception(e);
    EXPECT_TRUE(f.dialogs.shown().isEmpty());
    ASSERT_EQ(view.shown.size(), 1);
    EXPECT_EQ(view.shown[0].text, QString("Операция нарушает ограничение контроля."));
    EXPECT_EQ(view.shown[0].code, 335544558);
}

TEST(ErrorReport, PlainErrorIsAMessageBoxAndIsNotLogged) {
    vesk::test::ScriptedDialogs dialogs;
    ProgramFolder program;
    RecordingView view;
    TDM dm;
    // A MessageError becomes a warning box captioned "Ошибка", and an Abort shows nothing. Neither
    // is logged, so the log file is not even created.
    dm.ApplicationEvents1Exception(vesk::MessageError("Поле 'Фамилия' не должно быть пустым."));
    dm.ApplicationEvents1Exception(vesk::Abort());
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].text, QString("Поле 'Фамилия' не должно быть пустым."));
    EXPECT_EQ(dialogs.shown()[0].caption, QString("Ошибка"));
    EXPECT_EQ(dialogs.shown()[0].icon, vesk::Icon::Warning);
    EXPECT_TRUE(view.shown.isEmpty());
    EXPECT_FALSE(QFile::exists(program.log()));
}

// A failed network request and a lost connection; a server that died or a connection the
// network dropped, which the client library reports as a failed read or write on it.
TEST(ErrorReport, LostConnectionWarnsAndEndsTheProgram) {
    DmFixture f;
    ProgramFolder program;
    RecordingView view;
    ExitRecorder exits;
    // Each of the four codes shows an error-icon box with the original server text appended, asks
    // to exit with code 0, bypasses the error view and is still written to the log.
    for (int code : {335544721, 335544741, 335544726, 335544727}) {
        f.dialogs.clear();
        ShowIBException(fb::Error(code, "connection lost to database"), &f.dm.Database);
        ASSERT_EQ(f.dialogs.shown().size(), 1);
        EXPECT_EQ(
            f.dialogs.shown()[0].text,
            QString("Отсутствует соединение с сервером! Все несохраненные данные будут потеряны.\r\n\r\n"
                    "Исходное сообщение об ошибке: connection lost to database"));
        EXPECT_EQ(f.dialogs.shown()[0].caption, QString("Ошибка"));
        EXPECT_EQ(f.dialogs.shown()[0].icon, vesk::Icon::Error);
    }
    EXPECT_EQ(exits.codes, QList<int>({0, 0, 0, 0}));
    EXPECT_TRUE(view.shown.isEmpty());
    // Four log entries, one per code: the connection-ending path logs every report as well as
    // ending the program.
    EXPECT_EQ(program.logBytes().count("connection lost to database"), 4);
}

TEST(ErrorReport, LostConnectionOnADisconnectedDatabaseIsAnOrdinaryReport) {
    vesk::test::ScriptedDialogs dialogs;
    ProgramFolder program;
    RecordingView view;
    ExitRecorder exits;
    fb::Database db;
    // Ending the program needs a connected database. A database that never connected, or a null
    // pointer, gets the ordinary mapped report and no exit.
    ShowIBException(fb::Error(335544741, "connection lost to database"), &db);
    ShowIBException(fb::Error(335544721, "Unable to complete network request"), nullptr);
    EXPECT_TRUE(exits.codes.isEmpty());
    EXPECT_TRUE(dialogs.shown().isEmpty());
    ASSERT_EQ(view.shown.size(), 2);
    EXPECT_EQ(view.shown[0].text, QString("Соединение с базой данных потеряно."));
    EXPECT_EQ(view.shown[1].text, QString("Не удается выполнить сетевой запрос к серверу."));
}

TEST(ErrorLog, EntryUsesTheLocaleDateAndTime) {
    const fb::Error e(335544665, "violation of PRIMARY or UNIQUE KEY constraint\r\nProblematic key value");
    // The date is day.month.year with a four-digit year, then the time to the second, then ":
    // EIBError: ", the message with its CR LF kept, and the code in parentheses.
    EXPECT_EQ(vesk::errorLogEntry(e, QDateTime(QDate(2024, 3, 1), QTime(12, 30, 15))),
              QString("01.03.2024 12:30:15: EIBError: violation of PRIMARY or UNIQUE KEY constraint\r\n"
                      "Problematic key value (335544665)"));
    // At exactly midnight the time part is left out, so the text before the first colon is the
    // bare date.
    EXPECT_EQ(vesk::errorLogEntry(e, QDateTime(QDate(2024, 3, 1), QTime(0, 0))).section(':', 0, 0),
              QString("01.03.2024"));
}

TEST(ErrorLog, AppendsEntriesInWin1251WithCrLf) {
    ProgramFolder program;
    ASSERT_TRUE(WriteErrorLog("первая"));
    ASSERT_TRUE(WriteErrorLog("вторая\r\nстрока"));
    // Each entry gets a CR LF, entries follow one another in order, and the whole file, CR LF
    // inside an entry included, is Windows-1251.
    EXPECT_EQ(program.logBytes(), fb::toWin1251("первая\r\nвторая\r\nстрока\r\n"));
}

TEST(ErrorLog, OvergrownLogKeepsItsLastWholeLines) {
    struct Case {
        const char* name;
        qint64 size;
        // A log over 100000 bytes is cut to its last 50000, and the cut then goes through the
        // first CR LF found within the first 100 bytes of that tail. For example, with 100001
        // bytes and CR LF at offset 10, the first 12 bytes of the tail are dropped. A CR LF
        // starting at 99 ends outside the searched span and does not count.
        int lineEndAt; // position of CR LF within the last 50000 bytes, or -1
        bool cut;
    };
    const QList<Case> cases = {
        {"exactly at the limit", 100000, 10, false},
        {"one byte over, line end near the start", 100001, 10, true},
        {"line end at the first position", 100001, 0, true},
        {"line end at the last searched position", 100001, 98, true},
        {"line end just past the search", 100001, 99, true},
        {"no line end", 100001, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder program;
        QByteArray log(c.size, 'x');
        if (c.lineEndAt >= 0)
            log.replace(c.size - 50000 + c.lineEndAt, 2, "\r\n");
        program.writeLog(log);
        ASSERT_TRUE(WriteErrorLog("новая"));
        QByteArray expected = log;
        if (c.cut) {
            expected = log.right(50000);
            // Offset 99 and the case with no line end keep the whole 50000-byte tail.
            if (c.lineEndAt >= 0 && c.lineEndAt < 99)
                expected.remove(0, c.lineEndAt + 2);
        }
        EXPECT_EQ(program.logBytes(), expected + fb::toWin1251("новая\r\n"));
    }
}

TEST(ErrorLog, WriteFailuresAreSwallowedAndTheReportIsStillShown) {
    vesk::test::ScriptedDialogs dialogs;
    RecordingView view;
    {
        // A full disk: the log is a link to a device that is always full.
        ProgramFolder program;
        // /dev/full can be opened, but every write to it fails, so WriteErrorLog returns false.
        ASSERT_TRUE(QFile::link("/dev/full", program.log()));
        EXPECT_FALSE(WriteErrorLog("entry"));
        // The report still reaches the view after the log fails, which the count of two below
        // confirms.
        ShowIBException(fb::Error(335544345, "lock conflict on no wait transaction"), nullptr);
    }
    {
        // A folder that is not there.
        vesk::setProgramPath("/nonexistent-vesk-folder/vesk");
        EXPECT_FALSE(WriteErrorLog("entry"));
        ShowIBException(fb::Error(335544345, "lock conflict on no wait transaction"), nullptr);
        vesk::setProgramPath({});
    }
    ASSERT_EQ(view.shown.size(), 2);
    EXPECT_EQ(view.shown[1].text, QString("Конфликт блокировок."));
}

TEST(ErrorLog, ReadOnlyFolderLeavesAnOvergrownLogUntouched) {
    // Root ignores folder permissions, so a read-only folder would not stop the log from being
    // trimmed.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    ProgramFolder program;
    const QByteArray log(100001, 'x');
    program.writeLog(log);
    // With the folder read-only, the oversized log is neither trimmed nor appended to, and
    // WriteErrorLog returns false.
    QFile::setPermissions(program.dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(WriteErrorLog("entry"));
    // Write permission comes back before the check, so QTemporaryDir can still clean up if the
    // comparison fails.
    QFile::setPermissions(program.dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(program.logBytes(), log);
}
