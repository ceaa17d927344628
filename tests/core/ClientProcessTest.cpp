// The client as a process: a stop signal closes it as "Выход" does.

#include "core/Config.h"
#include "tests/common/TestDb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>

using vesk::test::TestDb;

namespace {

// Attachments of a process as another attachment sees them now.
// Attachments of a process, read from an attachment of our own: an embedded attachment is
// served by the process that made it.
int attachmentsOf(TestDb& t, qint64 pid) {
    fb::Database db;
    db.setDatabaseName(t.path());
    db.setUserName(TestDb::User);
    db.setPassword(TestDb::Password);
    db.connect();
    fb::Transaction tra(db);
    tra.start();
    fb::Query q(db, tra);
    q.setSql("select count(*) from MON$ATTACHMENTS where MON$SERVER_PID=:PID");
    q.setParam("PID", pid);
    q.open();
    const int n = q.field(0).asInteger();
    q.close();
    tra.commit();
    return n;
}

class ClientProcess : public ::testing::Test {
protected:
    void SetUp() override {
        t.exec("insert into S_ORGANIZATION (ID, NAME, FULLNAME) values ('ORG1', 'Больница', 'Больница')");
        t.exec("insert into S_USER (NAME, FAM, IM, OT, ORGANIZATION_ID, LOCALADMIN) "
               "values ('SYSDBA', 'Админ', 'А', 'А', 'ORG1', '+')");
        t.exec("insert into S_USER (NAME, FAM, IM, OT, ORGANIZATION_ID, PASSW, LOCALID) "
               "values ('IVANOV', 'Иванов', 'И', 'И', 'ORG1', 'secret', 'L1')");
        program = dir.filePath("vesk");
        ASSERT_TRUE(QFile::copy(VESK_PROGRAM, program));
        WriteRegIni({}, "DataBasePath", t.path(), dir.filePath("vesk.ini"));
        WriteRegIni({}, "User", TestDb::User, dir.filePath("vesk.ini"));
        WriteRegIni({}, "Password", TestDb::Password, dir.filePath("vesk.ini"));
    }

    TestDb t;
    QTemporaryDir dir;
    QString program;
};

TEST_F(ClientProcess, StopSignalsCloseTheClientAsExitDoes) {
    for (int signal : {SIGTERM, SIGINT}) {
        QProcess client;
        client.start(program, {"NOSPLASH", "LOGIN", "IVANOV", "secret"});
        ASSERT_TRUE(client.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (attachmentsOf(t, client.processId()) == 0 && waited.elapsed() < 60000 &&
               client.state() == QProcess::Running)
            QThread::msleep(200);
        ASSERT_EQ(attachmentsOf(t, client.processId()), 1)
            << client.readAllStandardError().toStdString() << client.readAllStandardOutput().toStdString();
        QThread::msleep(2000); // the main window is up and its lists are open
        const qint64 pid = client.processId();
        ::kill(pid_t(pid), signal);
        EXPECT_TRUE(client.waitForFinished(5000)) << "still running after the signal " << signal;
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished();
        }
        EXPECT_EQ(client.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(client.exitCode(), 0) << signal;
        EXPECT_EQ(attachmentsOf(t, pid), 0) << signal;
    }
}

} // namespace
