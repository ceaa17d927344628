// The program as a process of its own: how it ends when the system asks it to stop.

#include "core/Config.h"
#include "core/Version.h"
#include "tests/common/TestDb.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

using vesk::test::TestDb;

namespace {

// Attachments to the database other than the test's own, counted in a fresh snapshot.
int otherAttachments(TestDb& db) {
    fb::Transaction fresh(db.db());
    fresh.start();
    fb::Query q(db.db(), fresh);
    q.setSql(QStringLiteral("select count(*) from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> "
                            "current_connection and MON$SYSTEM_FLAG = 0"));
    q.open();
    const int count = q.field(0).asInteger();
    q.close();
    fresh.commit();
    return count;
}

bool waitFor(const std::function<bool()>& condition, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QThread::msleep(100);
    }
    return true;
}

} // namespace

// The program in a folder of its own (it reads the configuration beside itself) on a database
// with one employee, started with a LOGIN switch.
class ClientProcess : public ::testing::Test {
protected:
    void SetUp() override {
        db.exec("update DB_INFO set DB_VERSION = :V",
                {{"V", vesk::programVersion().section('.', -1).toInt()}});
        // The connection's own user is in the directory too, as start-up requires.
        db.exec("insert into S_USER (NAME, FAM, IM, OT, LOCALADMIN, PASSW, ORGANIZATION_ID) "
                "values (:NAME, 'Иванов', 'Иван', 'Иванович', '-', 'secret12345', 'ORG1')",
                {{"NAME", "IVANOV"}});
        db.exec("insert into S_USER (NAME, FAM, IM, OT, LOCALADMIN, ORGANIZATION_ID) "
                "values (:NAME, 'А', 'А', 'А', '+', 'ORG1')",
                {{"NAME", TestDb::User}});
        ASSERT_TRUE(QFile::copy(QStringLiteral(VESK_CLIENT), bin.filePath("vesk")));
        QFile ini(bin.filePath("vesk.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[MAIN]\nDataBasePath=" + db.path().toUtf8() + "\nUser=" + TestDb::User.toUtf8() +
                  "\nPassword=" + EncodePassword(TestDb::Password).toUtf8() + "\n");
    }
    void TearDown() override {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished();
        }
    }
    void start(const QString& password) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(bin.filePath("vesk"), {"LOGIN", "IVANOV", password, "NOSPLASH"});
        ASSERT_TRUE(client.waitForStarted());
        ASSERT_TRUE(waitFor([&] { return otherAttachments(db) > 0; }, 60000));
    }
    // The login the program remembers in the user's settings, once it has let the user in.
    QString rememberedLogin() const {
        QFile f(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                "/Software/vesk.ini");
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("IVANOV") ? "IVANOV" : "";
    }
    bool stop() {
        ::kill(pid_t(client.processId()), SIGTERM);
        return client.waitForFinished(30000);
    }

    TestDb db;
    QTemporaryDir bin;
    QProcess client;
};

// SIGTERM (the session ending, `kill`) closes the main window as the user would: the database is
// left and the program ends normally, instead of the engine shutting down beneath the window.
TEST_F(ClientProcess, StopSignalClosesTheMainWindowAndLeavesTheDatabase) {
    start("secret12345");
    ASSERT_TRUE(waitFor([&] { return !rememberedLogin().isEmpty(); }, 60000));
    QThread::msleep(3000); // the main window opens and lists its folder
    ASSERT_TRUE(stop()) << "the program went on running after SIGTERM";
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0);
    EXPECT_EQ(otherAttachments(db), 0);
}

// Before the main window, a start-up message may be waiting for an answer: the program ends at
// once, as any program does on that signal.
TEST_F(ClientProcess, StopSignalDuringStartUpEndsTheProgram) {
    start("wrong"); // the wrong-password message waits
    QThread::msleep(1500);
    ASSERT_TRUE(stop()) << "the program went on running after SIGTERM";
    EXPECT_EQ(client.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(client.exitCode(), SIGTERM);
    // What the ended process held does not stand in the way of the next one.
    EXPECT_EQ(db.exec("update S_USER set FAM = 'Петров' where NAME = 'IVANOV'"), 1);
    fb::Database next;
    next.setDatabaseName(db.path());
    next.setUserName(TestDb::User);
    next.setPassword(TestDb::Password);
    EXPECT_NO_THROW(next.connect());
}
