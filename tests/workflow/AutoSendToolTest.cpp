// vesk-autosend: the automatic sending run for a scheduler, as a process.

#include "core/Config.h"
#include "tests/workflow/WorkflowFixture.h"

#include <QFile>
#include <QProcess>

using namespace wf;

namespace {

// Each test runs the built VESK_AUTOSEND program as a child process against the fixture's
// database, so what is checked is only its exit code, its standard error and output, and the rows
// it leaves behind.
class AutoSendTool : public WorkflowTest {
public:
    AutoSendTool() {
        // The config names only the user and password, so SYSDBA gets its own S_USER row in
        // organisation ORG1 as a local administrator.
        t.exec("insert into S_USER (NAME, LOCALID, FAM, IM, OT, ORGANIZATION_ID, LOCALADMIN) "
               "values ('SYSDBA', 'ADM', 'Админ', 'А', 'А', 'ORG1', '+')");
        // Only GLAVVRACH is given SIGN_ORGANIZATION='+' and the organisation's key number in SERT,
        // which makes the user that standard() passes able to sign for the organisation.
        t.exec("update S_USER set SIGN_ORGANIZATION='+', SERT=:SERT where NAME='GLAVVRACH'",
               {{"SERT", keyNumber(Pki::get().organisation)}});
        // The program finds the database path, user and password in this ini file, which is passed
        // by --config.
        config = dir.filePath("vesk.ini");
        WriteRegIni({}, "DataBasePath", t.path(), config);
        WriteRegIni({}, "User", vesk::test::TestDb::User, config);
        WriteRegIni({}, "Password", vesk::test::TestDb::Password, config);
        pinFile = dir.filePath("pin");
        // The file is left readable and writable by its owner only; the permission case widens
        // this to group and others to get a refusal.
        writePin(Pin, QFile::ReadOwner | QFile::WriteOwner);
    }
    // The file is truncated, then the PIN and a newline are written, so an empty PIN leaves only
    // "\n". Permissions are set after closing. A failed open returns from this helper through
    // ASSERT_TRUE.
    void writePin(const QString& pin, QFile::Permissions permissions) {
        QFile f(pinFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(pin.toUtf8() + "\n");
        f.close();
        f.setPermissions(permissions);
    }
    // The document gets the number "N-"+id, which is the text the tool writes to its log, and its
    // SIGNS rows get a timestamp and signature bytes, so the tool finds it ready to send.
    void insertSigned(const QString& id) {
        insertDocument(id, {"DOC1"}, "DOC1", "N-" + id);
        t.exec("update SIGNS set TS_SIGN=current_timestamp, TEXT=:T where EMDID=:ID",
               {{"T", QByteArray("sig")}, {"ID", id}});
    }
    struct Run {
        int code = -1;
        QStringList log; // standard error, a line each
        QString out;
    };
    // The wait is at most 300000 ms, five minutes. A crash gives the code -1, which matches none
    // of the expected codes 0, 1 or 2.
    Run run(const QStringList& args) {
        QProcess p;
        p.start(VESK_AUTOSEND, args);
        p.waitForFinished(300000);
        Run r;
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        // Empty lines are dropped, so log.size() counts the messages: for two documents sent it is
        // 2.
        r.log = QString::fromUtf8(p.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        return r;
    }
    // The order matters to the cases below: index 1 is always the user name and the last entry is
    // the config path.
    QStringList standard() const {
        return {"--user", "glavvrach", "--pin-file", pinFile, "--config", config};
    }

    QString config, pinFile;
};

// Two signed documents give exit code 0, one stderr line for each in insertion order, and a
// summary with the count 2 on stdout. Both get TS_MO_SIGN.
TEST_F(AutoSendTool, EveryDocumentGoesAndEachIsLoggedOnce) {
    insertSigned("A1");
    insertSigned("A2");
    const Run r = run(standard());
    EXPECT_EQ(r.code, 0) << r.log.join('\n').toStdString() << r.out.toStdString();
    ASSERT_EQ(r.log.size(), 2) << r.log.join('\n').toStdString();
    EXPECT_TRUE(r.log[0].endsWith(" отправлен N-A1")) << r.log[0].toStdString();
    EXPECT_TRUE(r.log[1].endsWith(" отправлен N-A2"));
    EXPECT_TRUE(r.out.contains("Отправка завершена, отправлено ЭМД: 2.")) << r.out.toStdString();
    EXPECT_FALSE(isNull("TS_MO_SIGN", "A1"));
    EXPECT_FALSE(isNull("TS_MO_SIGN", "A2"));
    // Nothing left to send is no failure either.
    EXPECT_EQ(run(standard()).code, 0);
}

// A PIN the token rejects is a per-document failure: exit code 1, one line naming N-B1 followed by
// the reason, and TS_MO_SIGN stays null.
TEST_F(AutoSendTool, DocumentsThatDoNotGoMakeTheStatusOne) {
    insertSigned("B1");
    writePin("00000000", QFile::ReadOwner | QFile::WriteOwner); // the token refuses it
    const Run r = run(standard());
    EXPECT_EQ(r.code, 1);
    ASSERT_EQ(r.log.size(), 1) << r.log.join('\n').toStdString();
    EXPECT_TRUE(r.log[0].contains(" не отправлен N-B1: ")) << r.log[0].toStdString();
    EXPECT_TRUE(isNull("TS_MO_SIGN", "B1"));
}

// Each startup failure must give exit code 2 and must leave the signed C1 unsent.
TEST_F(AutoSendTool, RunsThatCannotStartEndWithTwoAndSendNothing) {
    insertSigned("C1");
    struct Case {
        const char* name;
        std::function<QStringList(AutoSendTool&)> prepare;
        QString message; // a line of standard error starts with it
    };
    // The expected messages embed pinFile when the table is built. The user cases overwrite a[1]
    // and the configuration case overwrites a.last().
    const QList<Case> cases{
        {"no arguments", [](AutoSendTool&) { return QStringList{}; }, "Укажите --user и --pin-file"},
        {"PIN file others may read",
         [](AutoSendTool& s) {
             s.writePin(Pin, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
             return s.standard();
         },
         "Файл PIN-кода " + pinFile + " доступен не только владельцу. Выполните: chmod 600 " + pinFile},
        {"no PIN file",
         [](AutoSendTool& s) {
             QFile::remove(s.pinFile);
             return s.standard();
         },
         "Файл PIN-кода " + pinFile + " не найден!"},
        {"empty PIN file",
         [](AutoSendTool& s) {
             s.writePin("", QFile::ReadOwner | QFile::WriteOwner);
             return s.standard();
         },
         "Файл PIN-кода " + pinFile + " пуст!"},
        {"unknown user",
         [](AutoSendTool& s) {
             QStringList a = s.standard();
             a[1] = "NOBODY";
             return a;
         },
         "Пользователь \"NOBODY\" не найден в этом ЛПУ"},
        {"user without the organisation's right",
         [](AutoSendTool& s) {
             QStringList a = s.standard();
             a[1] = "IVANOV";
             return a;
         },
         "У вас нет прав на подпись ЭП организации и отправку в ВЕСК!"},
        {"no configuration",
         [](AutoSendTool& s) {
             QStringList a = s.standard();
             a.last() = s.dir.filePath("none.ini");
             return a;
         },
         "Не найден файл настроек "},
    };
    for (const Case& c : cases) {
        // The PIN file is rewritten before every case so that a case that deleted it, emptied it
        // or widened its permissions does not affect the next one.
        writePin(Pin, QFile::ReadOwner | QFile::WriteOwner);
        const Run r = run(c.prepare(*this));
        EXPECT_EQ(r.code, 2) << c.name;
        ASSERT_FALSE(r.log.isEmpty()) << c.name;
        // Only the start of the first line is compared, so "no configuration" matches whatever
        // path the program appends.
        EXPECT_TRUE(r.log.first().startsWith(c.message)) << c.name << ": " << r.log.first().toStdString();
        EXPECT_TRUE(isNull("TS_MO_SIGN", "C1")) << c.name;
    }
}

} // namespace
