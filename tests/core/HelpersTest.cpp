/*
 * Runs the client's helper functions against a scratch database and temporary folders and checks
 * their results. `DmFixture` supplies the data module with its own transaction, a separate handle
 * `t` for reads that see only committed data, and scripted dialogs. `TempFolder` points the
 * program's temporary folder into a `QTemporaryDir` and resets it when it goes out of scope. The
 * last test runs `CMDLINE_PROBE` as a separate process and compares the command line the process
 * list shows with the arguments the program kept.
 */
#include "core/Helpers.h"
#include "core/Errors.h"
#include "tests/common/Raised.h"
#include "tests/core/DmFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using vesk::test::DmFixture;
using vesk::test::messageOrEmpty;

namespace {

// Counts through the data module's own transaction, so it also sees rows that `RunQuery` left
// uncommitted; `f.t.scalar` below sees only committed ones.
int userCount(DmFixture& f) {
    fb::Query q(f.dm.Database, f.dm.Transaction);
    q.setSql("select count(*) from S_USER");
    q.open();
    return q.field(0).asInteger();
}

// Every column but `ID` and `DOCUMENTNUMBER` is fixed; `KIND` '1' matches the `where` clause the
// grid tests query with.
void insertEmd(DmFixture& f, const QString& id, const QString& number) {
    f.t.exec(
        "insert into EMD (ID, LOCALUID, KIND, ORGANIZATION, DOCUMENTNUMBER, CREATIONDATE, DESCRIPTION, XML, "
        "TEXT) values (:ID, 'L', '1', 'ORG1', :N, '2024-03-01', 'D', '<x/>', '<y/>')",
        {{"ID", id}, {"N", number}});
}

// Reads row by row in the query's current order, so the list shows the effect of each ordering
// click.
QStringList column(fb::Query& q, const QString& name) {
    QStringList values;
    for (int row = 0; row < q.recordCount(); ++row)
        values << q.at(row, name).asString();
    return values;
}

// Keeps only the permission bits, so a folder created private compares equal to 0700; a failed
// stat gives 0, which never matches.
unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A temporary folder of the test's own, removed with it.
class TempFolder {
public:
    // `dir` is constructed before this body runs, so its path is valid here; the VESK subfolder
    // itself is not created.
    TempFolder() { vesk::setTempFolder(dir.filePath("VESK")); }
    // An empty path resets the program's folder, so later tests do not use the removed directory.
    ~TempFolder() { vesk::setTempFolder({}); }
    QString path() const { return dir.filePath("VESK"); }
    // Creates an empty file to occupy a name; a failed `ASSERT_TRUE` ends only this call, not the
    // test.
    void touch(const QString& name) const {
        QFile f(path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QTemporaryDir dir;
};

} // namespace

TEST(RunQuery, CommitFlagCommitsOrRollsBack) {
    DmFixture f;
    const QString insert =
        "insert into S_USER (NAME, FAM, IM, OT, ORGANIZATION_ID) values (:NAME, 'Ф', 'И', 'О', 'ORG1')";
    // Committed at once, so the separate handle sees the row.
    EXPECT_EQ(RunQuery(insert, true, {{"NAME", "A"}}), 1);
    EXPECT_EQ(f.t.scalar("select count(*) from S_USER").toInt(), 1) << "committed for other attachments";

    // Left pending in the data module's transaction: the separate handle still counts 1, while
    // `userCount` counts 2.
    EXPECT_EQ(RunQuery(insert, false, {{"NAME", "B"}}), 1);
    EXPECT_EQ(f.t.scalar("select count(*) from S_USER").toInt(), 1) << "left to the caller";
    EXPECT_EQ(userCount(f), 2);

    // A second user named A throws `fb::Error`.
    EXPECT_THROW(RunQuery(insert, true, {{"NAME", "A"}}), fb::Error);
    EXPECT_EQ(userCount(f), 1) << "the failure rolled back the pending insert";
    // Exactly one row matches, so only A is left.
    EXPECT_EQ(RunQuery("update S_USER set FAM = 'Ф' where NAME <> 'Z'", true), 1);
}

// The description comes from the check's name; an unknown name and a name with injected quotes
// both give an empty string.
TEST(CheckError, DescriptionOfAViolatedConstraint) {
    DmFixture f;
    EXPECT_EQ(GetCheckByName("CHK_S_USER_RIGHTS"),
              QString("Права пользователя задаются только знаками \"+\" (есть право) и \"-\" или пустым "
                      "значением (нет права)."));
    EXPECT_EQ(GetCheckByName("NO_SUCH"), QString());
    EXPECT_EQ(GetCheckByName("X' or '1'='1"), QString());

    f.t.exec("insert into S_USER (NAME, FAM, IM, OT, ORGANIZATION_ID) values ('A', 'Ф', 'И', 'О', 'ORG1')");
    // Setting `LOCALADMIN` to '?' breaks `CHK_S_USER_RIGHTS`, and the error text alone leads back
    // to the same description.
    const fb::Error violation = f.failing("update S_USER set LOCALADMIN = '?'");
    EXPECT_EQ(GetCheckError(violation), GetCheckByName("CHK_S_USER_RIGHTS"));
}

// An error gives a description only with the expected code, the constraint name followed by a
// blank, and an `fb::Error` type; each case here lacks one of these.
TEST(CheckError, OtherErrorsGiveNoDescription) {
    DmFixture f;
    const QList<std::pair<const char*, fb::Error>> cases = {
        {"another code",
         fb::Error(335544665, "Operation violates CHECK constraint CHK_S_USER_RIGHTS on table")},
        {"no blank after the name",
         fb::Error(335544558, "Operation violates CHECK constraint CHK_S_USER_RIGHTS")},
        {"no constraint named", fb::Error(335544558, "Operation violates a constraint")},
    };
    for (const auto& [name, e] : cases)
        EXPECT_EQ(GetCheckError(e), QString()) << name;
    EXPECT_EQ(GetCheckError(vesk::MessageError("Operation violates CHECK constraint CHK_S_USER_RIGHTS on")),
              QString());
    // With the database disconnected the description cannot be looked up, yet the call returns
    // empty instead of throwing.
    f.dm.Database.disconnect();
    EXPECT_EQ(GetCheckError(fb::Error(335544558, "violates CHECK constraint CHK_S_USER_RIGHTS on")),
              QString())
        << "a failed lookup never fails the report";
}

// `TestReq` throws for the first required field that is blank after trimming; spaces and tabs
// count as blank, and non-required empty fields are skipped.
TEST(TestReq, FirstEmptyRequiredFieldInOrder) {
    const QList<std::pair<QList<ReqField>, QString>> cases = {
        {{{"Фамилия", "Иванов", true}, {"Имя", "", false}}, ""},
        {{{"Фамилия", " \t ", true}, {"Имя", "", true}}, "Поле 'Фамилия' не должно быть пустым."},
        {{{"Фамилия", "  Иванов", true}, {"Имя", "", true}}, "Поле 'Имя' не должно быть пустым."},
        {{{"Отчество", "", false}}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageOrEmpty([&] { TestReq(c.first); }), c.second);
}

// Matches may overlap: "aa" is found in "aaa" at 0 and 1, giving 2. An empty needle gives 0.
TEST(Helpers, CountSubstringCountsOverlaps) {
    EXPECT_EQ(CountSubstring("aa", "aaa"), 2);
    EXPECT_EQ(CountSubstring(":", "srv:C:\\DB\\x.fdb"), 2);
    EXPECT_EQ(CountSubstring("x", ""), 0);
    EXPECT_EQ(CountSubstring("", "abc"), 0);
}

TEST(Helpers, MakeValidFileNameDropsTheNineCharacters) {
    EXPECT_EQ(MakeValidFileName("a/b:c?.xml"), QString("abc.xml"));
    EXPECT_EQ(MakeValidFileName("\"*/:<>?\\|"), QString());
    EXPECT_EQ(MakeValidFileName(QString("Отчёт [1]\t№") + QChar(1)), QString("Отчёт [1]\t№") + QChar(1));
}

// The first call creates the folder with mode 0700 and returns base.ext; once that exists, -0,
// then -1 is appended. "Протокол [1]" gives R0, then R1 once R0.pdf exists.
TEST(TempFileName, FreeNamesInThePrivateFolder) {
    TempFolder temp;
    const QString x0 = GetVESKTempFileName("x", "xls");
    EXPECT_EQ(x0, temp.path() + "/x.xls");
    EXPECT_EQ(modeOf(temp.path()), 0700u);
    EXPECT_FALSE(QFile::exists(x0)) << "the file is not created";
    temp.touch("x.xls");
    EXPECT_EQ(GetVESKTempFileName("x", "xls"), temp.path() + "/x-0.xls");
    temp.touch("x-0.xls");
    EXPECT_EQ(GetVESKTempFileName("x", "xls"), temp.path() + "/x-1.xls");
    EXPECT_EQ(GetVESKTempFileName("a/b:c?", "xml"), temp.path() + "/abc.xml");
    EXPECT_EQ(GetVESKTempFileName("Протокол [1]", "pdf"), temp.path() + "/R0.pdf");
    temp.touch("R0.pdf");
    EXPECT_EQ(GetVESKTempFileName("x|y", "pdf"), temp.path() + "/xy.pdf");
    EXPECT_EQ(GetVESKTempFileName("Протокол [1]", "pdf"), temp.path() + "/R1.pdf");
}

// An existing folder with looser rights is tightened to 0700, a symbolic link in its place is
// refused with a message, and a missing parent gives an error too.
TEST(TempFileName, FolderMustBeThisUsersOwn) {
    TempFolder temp;
    ASSERT_TRUE(QDir().mkdir(temp.path()));
    ::chmod(QFile::encodeName(temp.path()).constData(), 0755);
    GetVESKTempFileName("x", "xls");
    EXPECT_EQ(modeOf(temp.path()), 0700u) << "an existing folder is made private";

    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir().rmdir(temp.path()));
    ASSERT_TRUE(QFile::link(elsewhere.path(), temp.path()));
    EXPECT_EQ(messageOrEmpty([] { GetVESKTempFileName("x", "xls"); }),
              QString("Не удается создать временную папку ") + temp.path() + "/");
    QFile::remove(temp.path());
    vesk::setTempFolder(temp.dir.filePath("missing/VESK"));
    EXPECT_FALSE(messageOrEmpty([] { GetVESKTempFileName("x", "xls"); }).isEmpty());
}

// Starting from "order by 1", a click on `DOCUMENTNUMBER` (column 2) sorts 100, 200, 300, giving
// E2, E3, E1. A second click on it reverses the order, and a click on another column restarts
// ascending. The query keeps its three lines and stays on E3.
TEST(GridTitle, ClicksAlternateOrderAndKeepTheRow) {
    DmFixture f;
    insertEmd(f, "E1", "300");
    insertEmd(f, "E2", "100");
    insertEmd(f, "E3", "200");
    vesk::test::ScriptedDialogs& dialogs = f.dialogs;
    fb::Query q(f.dm.Database, f.dm.Transaction);
    q.setSql("select ID, DOCUMENTNUMBER from EMD\nwhere KIND = '1'\norder by 1");
    q.open();
    ASSERT_TRUE(q.locate("ID", "E3"));

    const QList<std::tuple<QString, QString, QStringList>> clicks = {
        {"DOCUMENTNUMBER", "order by 2", {"E2", "E3", "E1"}},
        {"DOCUMENTNUMBER", "order by 2 descending", {"E1", "E3", "E2"}},
        {"DOCUMENTNUMBER", "order by 2", {"E2", "E3", "E1"}},
        {"ID", "order by 1", {"E1", "E2", "E3"}},
        {"ID", "order by 1 descending", {"E3", "E2", "E1"}},
    };
    for (const auto& [field, order, ids] : clicks) {
        GridTitleBtnClick(q, field);
        EXPECT_EQ(q.sql().last(), order);
        EXPECT_EQ(q.sql().size(), 3);
        EXPECT_EQ(column(q, "ID"), ids);
        EXPECT_EQ(q.field("ID").asString(), QString("E3")) << order.toStdString();
    }
    // Zero means every busy state the clicks opened was closed again.
    EXPECT_EQ(dialogs.busyDepth(), 0);

    GridTitleBtnClick(q, QString());
    EXPECT_EQ(q.sql().last(), QString("order by 1 descending")) << "a column without a field does nothing";
}

// Without an ordering line, the last line (here the `where`) is replaced, so the filter is gone
// and both rows are listed.
TEST(GridTitle, LastLineThatIsNotOrderingIsReplacedAndBookmarkKept) {
    DmFixture f;
    insertEmd(f, "E1", "300");
    insertEmd(f, "E2", "100");
    fb::Query q(f.dm.Database, f.dm.Transaction);
    q.setSql("select DOCUMENTNUMBER, KIND from EMD\nwhere KIND = '1'");
    q.open();
    q.setRecNo(1);
    GridTitleBtnClick(q, "DOCUMENTNUMBER");
    EXPECT_EQ(q.sql(), QStringList({"select DOCUMENTNUMBER, KIND from EMD", "order by 1"}));
    EXPECT_EQ(q.recNo(), 1) << "without an ID the bookmark is kept";
    EXPECT_EQ(column(q, "DOCUMENTNUMBER"), QStringList({"100", "300"}));
}

// `SaveStringToAnsiFile` writes the bytes unchanged, including CR LF, high bytes and NUL, and
// truncates a longer old file.
TEST(SaveString, WritesTheBytesAndReplacesTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.txt");
    const QByteArray bytes("\xcf\xf0\xe8\xe2\xe5\xf2\r\n\xff\x00z", 11);
    SaveStringToAnsiFile("old longer content", path);
    SaveStringToAnsiFile(bytes, path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);

    // The path is passed as Win1251 bytes, yet the file appears under its Unicode name.
    SaveStringToFile("x", fb::toWin1251(dir.filePath("отчёт.txt")));
    EXPECT_TRUE(QFile::exists(dir.filePath("отчёт.txt")));

    EXPECT_TRUE(messageOrEmpty([&] {
                    SaveStringToAnsiFile("x", dir.filePath("missing/out.txt"));
                }).startsWith("Не удается записать файл "));
}

// The password given after LOGIN is gone from what the process list shows, while the program
// keeps the arguments it read.
TEST(Helpers, LoginPasswordLeavesTheProcessList) {
    // Each case also checks that the probe echoes the arguments, so their order and case survive
    // hiding the password.
    struct Case {
        QStringList args;
        QString shown; // the words the process list shows
    };
    const QList<Case> cases{
        {{"LOGIN", "IVANOV", "secret12345"}, "LOGIN IVANOV"},
        {{"nosplash", "login", "ADM_X", "p@ss", "LOGIN", "B", "second"}, "nosplash login ADM_X LOGIN B"},
        {{"LOGIN", "IVANOV"}, "LOGIN IVANOV"},
        {{"PASSWORD"}, "PASSWORD"},
    };
    for (const Case& c : cases) {
        QProcess probe;
        probe.start(CMDLINE_PROBE, c.args);
        ASSERT_TRUE(probe.waitForFinished(30000));
        const QStringList out = QString::fromUtf8(probe.readAllStandardOutput()).split('\n');
        ASSERT_GE(out.size(), 2);
        // Dropping the first word removes the program's path; `simplified` collapses the blanks
        // left where a password was removed.
        EXPECT_EQ(out[0].section(' ', 1).simplified(), c.shown) << out[0].toStdString();
        EXPECT_EQ(out[1].section('|', 1), c.args.join('|'));
    }
}
