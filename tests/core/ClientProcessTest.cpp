// The client as a process: a stop signal closes it as "Выход" does, at any moment, start-up
// dialogs and modal windows included; a start that fails shows its message and ends with a
// failure status.

#include "core/Config.h"
#include "core/Version.h"
#include "tests/common/TestDb.h"
#include "tests/core/XDisplay.h"
#include "tools/certs/TestCerts.h"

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

// The client on a virtual X display, where the test sees its windows and closes them as a user
// does. Each run has fresh per-user settings.
class ClientOnDisplay : public ClientProcess {
protected:
    explicit ClientOnDisplay(bool windowManager = false) : x(windowManager) {}
    void SetUp() override {
        ClientProcess::SetUp();
        if (x.name().isEmpty())
            GTEST_SKIP() << "no virtual X display (Xvfb) or window manager (openbox)";
    }
    void start(QProcess& client, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", x.name());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("XDG_CONFIG_HOME",
                   sameUser ? dir.filePath("config") : dir.filePath(QString("config-%1").arg(++runs)));
        client.setProcessEnvironment(env);
        client.start(program, args);
        ASSERT_TRUE(client.waitForStarted());
    }
    // The exit status once the client ended by itself; -1 when it had to be killed.
    static int ended(QProcess& client) {
        if (!client.waitForFinished(30000)) {
            client.kill();
            client.waitForFinished();
            return -1;
        }
        return client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
    }
    void writeConfig(const QString& path) {
        QFile::remove(dir.filePath("vesk.ini"));
        if (path.isEmpty())
            return;
        WriteRegIni({}, "DataBasePath", path, dir.filePath("vesk.ini"));
        WriteRegIni({}, "User", TestDb::User, dir.filePath("vesk.ini"));
        WriteRegIni({}, "Password", TestDb::Password, dir.filePath("vesk.ini"));
    }

    // The title of the first window beside the splash window ("ВЕСК"); empty when none came.
    QString messageWindow(qint64 pid) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000) {
            for (const QString& title : x.windowsOf(pid))
                if (title != "ВЕСК")
                    return title;
            QThread::msleep(100);
        }
        return {};
    }

    vesk::test::XDisplay x;
    int runs = 0;
    // The runs share the per-user settings, as one user's starts do.
    bool sameUser = false;
};

// The same under a window manager that keeps "stay on top" windows above the others, as the
// desktops of the workstations do.
class ClientUnderWindowManager : public ClientOnDisplay {
protected:
    ClientUnderWindowManager() : ClientOnDisplay(true) {}

    // Until the window of the title is the topmost of the client's windows and has the keyboard;
    // false when it did not come to that within the time.
    bool inFrontAndActive(qint64 pid, const QString& title) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 15000) {
            const QStringList stack = x.windowsOf(pid);
            if (!stack.isEmpty() && stack.last() == title && x.activeTitle() == title)
                return true;
            QThread::msleep(100);
        }
        return false;
    }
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

// The user sees the one message of the failed start, closes it, and the program ends with a
// failure status, which it also explains on standard error.
TEST_F(ClientOnDisplay, FailedStartsShowTheirMessageAndEndWithAFailure) {
    // A database account that may connect but read nothing of the program's.
    t.exec("insert into S_USER (NAME, FAM, IM, OT, ORGANIZATION_ID) values ('ADM_NOBODY', 'Н', 'Н', 'Н', "
           "'ORG1')");
    const struct {
        const char* what;
        QString database;
        QStringList args;
        QString says;
    } cases[] = {
        {"a wrong password",
         t.path(),
         {"LOGIN", "IVANOV", "wrong"},
         "Неправильный пароль для пользователя \"IVANOV\""},
        {"a database that is not there",
         dir.filePath("missing.fdb"),
         {"LOGIN", "IVANOV", "secret"},
         "missing.fdb"},
        {"a server that does not answer",
         "127.0.0.1/1:/var/db/vesk.fdb",
         {"LOGIN", "IVANOV", "secret"},
         "127.0.0.1"},
        {"an account without privileges", t.path(), {"LOGIN", "ADM_NOBODY", "x"}, "Нет разрешения доступа"},
    };
    for (const auto& c : cases) {
        writeConfig(c.database);
        QProcess client;
        start(client, c.args);
        const QString message = messageWindow(client.processId());
        ASSERT_FALSE(message.isEmpty()) << c.what << ": " << client.readAllStandardError().toStdString();
        EXPECT_EQ(x.windowsOf(client.processId()).count(message), 1) << c.what;
        EXPECT_TRUE(x.close(client.processId(), message)) << c.what;
        EXPECT_EQ(ended(client), 1) << c.what;
        const QString said = QString::fromUtf8(client.readAllStandardError());
        EXPECT_TRUE(said.contains("vesk: ") && said.contains(c.says)) << c.what << ": " << said.toStdString();
    }
}

// Closing the database path dialog of a first run, or the login dialog, cancels the start: no
// message box, a failure status, and one line on standard error that says why.
TEST_F(ClientOnDisplay, ACancelledStartEndsWithAFailureAndSaysWhy) {
    const struct {
        bool configured;
        QString window, says;
    } cases[] = {
        {false, "Выбор пути к базе данных", "vesk: Путь к базе данных не выбран, программа не запущена.\n"},
        {true, "Регистрация", "vesk: Вход отменен пользователем, программа не запущена.\n"},
    };
    for (const auto& c : cases) {
        writeConfig(c.configured ? t.path() : QString());
        QProcess client;
        start(client, {"NOSPLASH"});
        ASSERT_TRUE(x.waitForWindow(client.processId(), c.window, 60000))
            << client.readAllStandardError().toStdString();
        EXPECT_TRUE(x.close(client.processId(), c.window));
        EXPECT_EQ(ended(client), 1) << c.window.toStdString();
        const QString said = QString::fromUtf8(client.readAllStandardError());
        EXPECT_TRUE(said.contains(c.says) && said.count("vesk: ") == 1) << said.toStdString();
    }
}

// A stop signal while the program waits for an answer: in the database path dialog of a first
// run, in the login dialog, in the installation dialog, in a failed start's message (the start
// had failed: status 1), and in a modal warning over the main window. The program ends at once,
// detached from the database.
TEST_F(ClientOnDisplay, StopSignalsEndEveryDialogThatWaits) {
    const testcerts::Issued ca = testcerts::makeCa();
    testcerts::Options soon;
    soon.subject.commonName = "Иванов Иван";
    soon.notAfter = std::time(nullptr) + std::time_t(10) * 24 * 3600;
    const std::string expiring = testcerts::issue(ca, soon).der();
    const struct {
        const char* what;
        bool configured;
        QStringList args;
        QString window;
        int signal, status;
    } cases[] = {
        {"the database path dialog", false, {}, "Выбор пути к базе данных", SIGTERM, 0},
        {"the login dialog", true, {}, "Регистрация", SIGINT, 0},
        {"the installation dialog", false, {"SETUP"}, "ВЕСК", SIGTERM, 0},
        {"the message of a failed start", true, {"LOGIN", "IVANOV", "wrong"}, "", SIGTERM, 1},
        {"a warning over the main window",
         true,
         {"NOSPLASH", "LOGIN", "IVANOV", "secret"},
         "Сообщение",
         SIGTERM,
         0},
    };
    for (const auto& c : cases) {
        writeConfig(c.configured ? t.path() : QString());
        // The certificate of the last case ends in ten days: a warning after login.
        t.exec("update S_USER set SERT=:S where NAME='IVANOV'", {{"S", QByteArray::fromStdString(expiring)}});
        QProcess client;
        start(client, c.args);
        const qint64 pid = client.processId();
        ASSERT_TRUE(c.window.isEmpty() ? !messageWindow(pid).isEmpty()
                                       : x.waitForWindow(pid, c.window, 60000))
            << c.what << ": " << x.windowsOf(pid).join(", ").toStdString()
            << client.readAllStandardError().toStdString();
        QThread::msleep(500); // waiting for an answer, not still drawing
        ::kill(pid_t(pid), c.signal);
        EXPECT_EQ(ended(client), c.status) << c.what << ": " << client.readAllStandardError().toStdString();
        EXPECT_EQ(attachmentsOf(t, pid), 0) << c.what;
    }
}

// Every window that waits for the user at start-up is in front of the splash and has the
// keyboard: the login dialog, the message of a failed start and a warning as the main window
// opens, each while the splash is still there.
TEST_F(ClientUnderWindowManager, StartUpWindowsAreInFrontOfTheSplashAndActive) {
    const testcerts::Issued ca = testcerts::makeCa();
    testcerts::Options soon;
    soon.subject.commonName = "Иванов Иван";
    soon.notAfter = std::time(nullptr) + std::time_t(10) * 24 * 3600;
    t.exec("update S_USER set SERT=:S where NAME='IVANOV'",
           {{"S", QByteArray::fromStdString(testcerts::issue(ca, soon).der())}});
    const struct {
        const char* what;
        QStringList args;
        QString window;
    } cases[] = {
        {"the login dialog", {}, "Регистрация"},
        {"the message of a failed start", {"LOGIN", "IVANOV", "wrong"}, "Ошибка"},
        {"the certificate warning as the main window opens", {"LOGIN", "IVANOV", "secret"}, "Сообщение"},
    };
    for (const auto& c : cases) {
        QProcess client;
        start(client, c.args);
        const qint64 pid = client.processId();
        ASSERT_TRUE(x.waitForWindow(pid, c.window, 60000))
            << c.what << ": " << x.windowsOf(pid).join(", ").toStdString()
            << client.readAllStandardError().toStdString();
        EXPECT_TRUE(x.windowsOf(pid).contains("ВЕСК")) << c.what << ": the splash is still there";
        EXPECT_TRUE(inFrontAndActive(pid, c.window))
            << c.what << ": from the bottom " << x.windowsOf(pid).join(", ").toStdString() << "; active "
            << x.activeTitle().toStdString();
        ::kill(pid_t(pid), SIGTERM);
        ended(client);
    }
}

// The main window maximised when the user leaves comes back maximised, time after time.
TEST_F(ClientUnderWindowManager, TheMainWindowComesBackMaximised) {
    // A build with the placeholder identifiers says so in the title.
    const QString note = vesk::testBuildNote();
    const QString title = "[IVANOV] ФЕДЕРАЛЬНЫЙ ВЕСК" + (note.isEmpty() ? QString() : " (" + note + ")");
    sameUser = true;
    for (int run = 1; run <= 3; ++run) {
        QProcess client;
        start(client, {"LOGIN", "IVANOV", "secret"});
        const qint64 pid = client.processId();
        ASSERT_TRUE(x.waitForWindow(pid, title, 60000)) << client.readAllStandardError().toStdString();
        QThread::msleep(1500); // the list is open, the window stands
        if (run == 1) {
            EXPECT_FALSE(x.isMaximized(pid, title));
            ASSERT_TRUE(x.maximize(pid, title));
            QThread::msleep(1000);
        }
        EXPECT_TRUE(x.isMaximized(pid, title)) << "run " << run;
        EXPECT_TRUE(x.close(pid, title));
        EXPECT_EQ(ended(client), 0);
    }
}

// A first run asks for the database in the middle of the screen, with the keyboard.
TEST_F(ClientUnderWindowManager, DatabasePathDialogOpensInTheMiddleAndActive) {
    writeConfig({});
    QProcess client;
    start(client, {});
    const qint64 pid = client.processId();
    const QString title = "Выбор пути к базе данных";
    ASSERT_TRUE(x.waitForWindow(pid, title, 60000)) << client.readAllStandardError().toStdString();
    EXPECT_TRUE(inFrontAndActive(pid, title));
    const QRect frame = x.frameOf(pid, title);
    const QRect screen(QPoint(0, 0), x.screenSize());
    EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y();
    EXPECT_LE((frame.center() - screen.center()).manhattanLength(), 40)
        << frame.center().x() << "," << frame.center().y();
    ::kill(pid_t(pid), SIGTERM);
    ended(client);
}

} // namespace
