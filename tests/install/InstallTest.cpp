/*
 * Tests the installation run by fSetup in a temporary home folder. The fixture points HOME and
 * PATH there and builds a source folder around a copy of the probe program. It replaces the form
 * with a callback that returns a scripted folder and credentials. Each test then checks the copied
 * files, their permissions, the written configuration, the desktop launcher and its gio call, and
 * the messages recorded by ScriptedDialogs. fSetup returns 0 after success or cancellation and 1
 * after a refused password or a failed step. The environment and hooks the fixture changes are
 * restored in TearDown.
 */
#include "core/Install.h"
#include "core/Config.h"
#include "tests/common/ScriptedDialogs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

// Lets gtest print QString values as quoted text in failure messages instead of raw bytes.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

using vesk::test::ScriptedDialogs;

const QString Title = QStringLiteral("ВЕСК");
// The report template sits beside the program and must arrive in the target folder with the other
// files.
const QString Report = QStringLiteral("Отчет по ЛПУ и видам документов.xlsx");

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The mode is set with chmod after writing, so the umask cannot alter it; ASSERT failures here
// return from this helper only.
void writeFile(const QString& path, const QByteArray& data, int mode = 0644) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

// Keeps the permission, setuid, setgid and sticky bits: a file created as 0644 gives 0644, and a
// path that cannot be stat'ed gives -1.
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Every file below a folder, hidden ones included, as relative paths.
QStringList filesIn(const QString& dir) {
    QStringList out;
    // System is included so that no kind of file is left out; the list is sorted so comparisons do
    // not depend on directory order.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Fixture whose SetUp prepares a home, a bin folder with a gio script, and a source folder that
// mixes files to install with files to leave behind.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // A fixed umask of 022 makes the modes of created files predictable, e.g. 0644 for the
        // report and 0755 for the program.
        savedUmask = ::umask(022);
        // Unset variables are saved as null byte arrays, so TearDown unsets them again instead of
        // setting them to an empty value.
        saved = {{"HOME", qgetenv("HOME")},
                 {"PATH", qgetenv("PATH")},
                 {"XDG_CONFIG_HOME", qgetenv("XDG_CONFIG_HOME")}};
        home = root.path() + "/home";
        QDir().mkpath(home);
        qputenv("HOME", QFile::encodeName(home));
        // With XDG_CONFIG_HOME unset, settings go below HOME/.config, which is where the dialog
        // callback looks for them.
        qunsetenv("XDG_CONFIG_HOME");
        // A stand-in for gio that records how it was called, so no test touches the real desktop.
        bin = root.path() + "/bin";
        fakeGio(0);
        // bin comes first on PATH, so the gio script is found before any gio installed on the
        // machine.
        qputenv("PATH", QFile::encodeName(bin) + ":" + saved["PATH"]);

        src = root.path() + "/src";
        QDir().mkpath(src);
        // The probe plays the running program "setup"; the folder's own "VESK" and "Setup" must
        // not overwrite it in the target.
        ASSERT_TRUE(QFile::copy(VESK_INSTALL_PROBE, src + "/setup"));
        ::chmod(QFile::encodeName(src + "/setup").constData(), 0755);
        writeFile(src + "/VESK", "an older program", 0755);
        writeFile(src + "/Setup", "another setup", 0755);
        // A read-only source file checks that the installed copy gets ordinary writable
        // permissions.
        writeFile(src + "/data.txt", "read-only data", 0444);
        writeFile(src + "/helper.sh", "#!/bin/sh\n", 0755);
        writeFile(src + "/" + Report, "template");
        writeFile(src + "/.hidden", "hidden");
        writeFile(src + "/resources/icons/vesk.png", "picture");
        writeFile(src + "/resources/.cache/x", "hidden");
        writeFile(src + "/docs/readme.txt", "not needed at run time");
        writeFile(src + "/.git/config", "hidden");

        // Makes the installation treat src/setup as the running program, so src is the folder it
        // copies from.
        vesk::setProgramPath(src + "/setup");
        vesk::setRegistryNaming({}, {});
        target = home + "/KEMBRA/VESK";
        folder = target;
        // The callback counts its calls and expects empty credentials on entry. A blank folder
        // returns without filling in credentials, as a cancelled form does. Otherwise it fills in
        // the fixture's user and password and returns folder.
        vesk::setInstallDialog([this](QString& u, QString& p) {
            ++dialogCalls;
            EXPECT_TRUE(u.isEmpty() && p.isEmpty());
            // Settings written while the dialog is open go under the installation's key.
            WriteReg({}, "probe", "1");
            registryDuringDialog = QFileInfo::exists(home + "/.config/Software/ZORIN/ВЕСК.ini");
            if (folder.trimmed().isEmpty())
                return folder;
            u = user;
            p = password;
            return folder;
        });
    }

    // Undoes SetUp: the hooks go back to empty, and each saved variable is restored or unset,
    // depending on whether it was set before.
    void TearDown() override {
        vesk::setInstallDialog({});
        vesk::setProgramPath({});
        vesk::setRegistryNaming({}, {});
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            if (it.value().isNull())
                qunsetenv(it.key().toLatin1().constData());
            else
                qputenv(it.key().toLatin1().constData(), it.value());
        }
        ::umask(savedUmask);
    }

    // The script appends each argument to gio.log on a line of its own and exits with exitCode.
    // "gio set <launcher> metadata::trusted true" thus logs four lines.
    void fakeGio(int exitCode) {
        gioLog = bin + "/gio.log";
        writeFile(bin + "/gio",
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + gioLog.toUtf8() + "'\nexit " +
                      QByteArray::number(exitCode) + "\n",
                  0755);
    }

    QString launcher() const { return home + "/Desktop/" + vesk::LauncherName; }

    // The exact desktop entry the installation writes; Exec and Path come in already escaped.
    QByteArray expectedLauncher(const QString& exec, const QString& path) const {
        return ("[Desktop Entry]\nType=Application\nName=ВЕСК\nComment=ВЕСК\nExec=" + exec +
                "\nPath=" + path + "\nTerminal=false\n")
            .toUtf8();
    }

    // True only when at least one message was shown and the last one is the success message.
    bool succeeded() const {
        return !ui.shown().isEmpty() && ui.lastText() == QStringLiteral("Установка успешно завершена.");
    }

    QTemporaryDir root;
    ScriptedDialogs ui;
    QMap<QString, QByteArray> saved;
    mode_t savedUmask = 022;
    QString home, bin, src, target, folder, gioLog;
    // The password holds "@", ":", "=" and ";" to show that these survive encoding in the
    // configuration file.
    QString user = "SYSDBA", password = "p@ss:w0rd=1;";
    int dialogCalls = 0;
    bool registryDuringDialog = false;
};

// The dialog is shown once, and the setting written while it is open lands in the settings file.
TEST_F(InstallTest, InstallsProgramFilesConfigurationAndLauncher) {
    ASSERT_EQ(fSetup(), 0);

    EXPECT_EQ(dialogCalls, 1);
    EXPECT_TRUE(registryDuringDialog);
    // The running program becomes VESK; the folder's own VESK and setup stay behind, as do hidden
    // files and folders the program does not read at run time.
    EXPECT_EQ(filesIn(target),
              QStringList({"VESK", "VESK.ini", "data.txt", "helper.sh", "resources/icons/vesk.png", Report}));
    EXPECT_EQ(readAll(target + "/VESK"), readAll(src + "/setup"));
    EXPECT_EQ(readAll(target + "/data.txt"), QByteArray("read-only data"));
    EXPECT_EQ(readAll(target + "/resources/icons/vesk.png"), QByteArray("picture"));
    // Ordinary permissions: the read-only source became writable, programs stay executable, the
    // configuration with the password is the owner's alone.
    EXPECT_EQ(modeOf(target + "/VESK"), 0755);
    EXPECT_EQ(modeOf(target + "/data.txt"), 0644);
    EXPECT_EQ(modeOf(target + "/helper.sh"), 0755);
    EXPECT_EQ(modeOf(target + "/" + Report), 0644);
    EXPECT_EQ(modeOf(target + "/VESK.ini"), 0600);

    EXPECT_EQ(readAll(target + "/VESK.ini"),
              ("[MAIN]\nUser=SYSDBA\nPassword=" + EncodePassword(password) + "\n").toUtf8());
    // Reading from the installed program's location shows that the credentials written to VESK.ini
    // decode back to what was typed.
    vesk::setProgramPath(target + "/VESK");
    EXPECT_EQ(ReadRegIni({}, "User", {}), user);
    EXPECT_EQ(ReadRegIni({}, "Password", {}), password);

    EXPECT_EQ(readAll(launcher()), expectedLauncher("\"" + target + "/VESK\"", target + "/"));
    EXPECT_EQ(modeOf(launcher()), 0755);
    // gio is asked to mark the launcher trusted, with exactly these arguments.
    EXPECT_EQ(readAll(gioLog), ("set\n" + launcher() + "\nmetadata::trusted\ntrue\n").toUtf8());

    ASSERT_EQ(ui.shown().size(), 1);
    EXPECT_EQ(ui.shown()[0].caption, Title);
    EXPECT_EQ(ui.shown()[0].icon, vesk::Icon::Information);
    EXPECT_TRUE(succeeded());
    // A busy depth of 0 means that every busy state begun during the installation was ended.
    EXPECT_EQ(ui.busyDepth(), 0);
}

// The other files of the folder include a configuration prepared beside the program: the
// installation adds the credentials to it.
TEST_F(InstallTest, PreparedConfigurationTravelsWithTheProgram) {
    // The prepared file already has User=old, and the installation replaces that value rather than
    // adding a second User line.
    writeFile(src + "/VESK.ini", "[MAIN]\nDataBasePath=srv:/db/vesk.fdb\nUser=old\n");
    ASSERT_EQ(fSetup(), 0);
    EXPECT_EQ(
        readAll(target + "/VESK.ini"),
        ("[MAIN]\nDataBasePath=srv:/db/vesk.fdb\nUser=SYSDBA\nPassword=" + EncodePassword(password) + "\n")
            .toUtf8());
    EXPECT_EQ(modeOf(target + "/VESK.ini"), 0600);

    // Even when the installation stops before it adds the credentials.
    ASSERT_TRUE(QFile::remove(target + "/helper.sh"));
    // A folder named helper.sh makes the next run fail while copying. The prepared VESK.ini is
    // then found as copied from src, with User=old and without Password, and still mode 0600.
    ASSERT_TRUE(QDir().mkpath(target + "/helper.sh"));
    ui.clear();
    // The program is already installed, so the reinstall question comes first and is answered yes.
    ui.answerMessage(true);
    ASSERT_EQ(fSetup(), 1);
    EXPECT_EQ(readAll(target + "/VESK.ini"), QByteArray("[MAIN]\nDataBasePath=srv:/db/vesk.fdb\nUser=old\n"));
    EXPECT_EQ(modeOf(target + "/VESK.ini"), 0600);
}

// The probe is started from another working directory and prints the path of the VESK.ini beside
// it and the credentials read from that file.
TEST_F(InstallTest, InstalledProgramStartsFromItsFolderWithTheWrittenConfiguration) {
    ASSERT_EQ(fSetup(), 0);
    QProcess p;
    p.setWorkingDirectory(root.path());
    p.start(target + "/VESK", {});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
              target + "/VESK.ini\n" + user + "\n" + password + "\n");
}

// The first argument SETUP, in any case, marks a setup call, and so does a program file named
// setup, in any case and with or without .EXE. SETUP as a later argument, a folder named setup and
// the name setup2 do not.
TEST_F(InstallTest, SetupCallIsRecognised) {
    const struct {
        QStringList args;
        QString program;
        bool setup;
    } cases[] = {
        {{"SETUP"}, "/opt/VESK/VESK", true},
        {{"setup", "x"}, "/opt/VESK/VESK", true},
        {{"NOSPLASH", "SETUP"}, "/opt/VESK/VESK", false},
        {{}, "/opt/VESK/VESK", false},
        {{}, "/media/disk/setup", true},
        {{"LOGIN", "a", "b"}, "/media/disk/SeTuP", true},
        {{}, "/media/setup/VESK", false},
        {{}, "/media/disk/setup2", false},
        {{}, "/media/disk/SETUP.EXE", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vesk::isSetupCall(c.args, c.program), c.setup)
            << c.args.join(' ').toStdString() << " " << c.program.toStdString();
}

// Both answers are tried: Cancel ends with a return of 0, the old program and no launcher; OK
// reinstalls completely.
TEST_F(InstallTest, ReinstallationIsAskedFirst) {
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        QDir(target).removeRecursively();
        QFile::remove(launcher());
        ui.clear();
        // Without a trailing separator: the folder is normalised before it is shown.
        writeFile(target + "/VESK", "installed before", 0755);
        ui.answerMessage(answer);

        ASSERT_EQ(fSetup(), 0);

        ASSERT_GE(ui.shown().size(), 1);
        EXPECT_EQ(ui.shown()[0].text,
                  "Программа уже установлена в папке \"" + target + "/\"!\r\nУстановить ее заново?");
        EXPECT_EQ(ui.shown()[0].caption, QString("Подтверждение"));
        EXPECT_EQ(ui.shown()[0].icon, vesk::Icon::Warning);
        EXPECT_EQ(ui.shown()[0].buttons, vesk::Buttons::OkCancel);
        if (answer) {
            EXPECT_TRUE(succeeded());
            EXPECT_EQ(readAll(target + "/VESK"), readAll(src + "/setup"));
            EXPECT_EQ(modeOf(target + "/VESK"), 0755);
            EXPECT_TRUE(QFileInfo::exists(launcher()));
        } else {
            EXPECT_EQ(ui.shown().size(), 1);
            EXPECT_EQ(filesIn(target), QStringList({"VESK"}));
            EXPECT_EQ(readAll(target + "/VESK"), QByteArray("installed before"));
            EXPECT_FALSE(QFileInfo::exists(launcher()));
        }
    }
}

// A password with characters the configuration cannot keep (Russian letters) would be stored
// changed and the connection would fail later: the installation refuses it before it copies
// anything, and does not say it succeeded.
TEST_F(InstallTest, APasswordTheConfigurationCannotKeepInstallsNothing) {
    password = "Пароль-2024";
    EXPECT_EQ(fSetup(), 1);
    EXPECT_FALSE(succeeded());
    ASSERT_EQ(ui.shown().size(), 1);
    EXPECT_TRUE(ui.lastText().startsWith("Этот пароль нельзя сохранить в файле настроек"))
        << ui.lastText().toStdString();
    EXPECT_FALSE(ui.lastText().contains("Пароль-")) << "the password typed masked is not shown";
    EXPECT_FALSE(QFileInfo::exists(home + "/KEMBRA"));
    EXPECT_FALSE(QFileInfo::exists(launcher()));
}

// An empty folder and a folder of spaces are both treated as cancelling: no message, no folders
// and a return of 0, with the dialog shown once per run.
TEST_F(InstallTest, CancellingChangesNothing) {
    for (const QString& chosen : {QString(), QString("   ")}) {
        folder = chosen;
        EXPECT_EQ(fSetup(), 0);
        EXPECT_TRUE(ui.shown().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(home + "/KEMBRA"));
        EXPECT_FALSE(QFileInfo::exists(home + "/Desktop"));
    }
    EXPECT_EQ(dialogCalls, 2);
}

// Installing again into the folder the program runs from keeps the program whole.
TEST_F(InstallTest, InstallsIntoItsOwnFolder) {
    ASSERT_EQ(fSetup(), 0);
    vesk::setProgramPath(target + "/VESK");
    password = "new";
    ui.clear();
    ui.answerMessage(true);

    ASSERT_EQ(fSetup(), 0);

    EXPECT_TRUE(succeeded());
    EXPECT_EQ(readAll(target + "/VESK"), readAll(src + "/setup"));
    EXPECT_EQ(readAll(target + "/data.txt"), QByteArray("read-only data"));
    vesk::setProgramPath(target + "/VESK");
    EXPECT_EQ(ReadRegIni({}, "Password", {}), QString("new"));
}

TEST_F(InstallTest, LauncherQuotesTheProgramPath) {
    // The folder holds $, double quotes, %, a backslash and a backtick, the characters a desktop
    // entry's Exec value must escape.
    folder = home + R"(/My $apps "x" 100%\b`)";
    ASSERT_EQ(fSetup(), 0);
    // Inside the quotes of Exec, $, ", backtick and backslash get a backslash, and each backslash
    // is then doubled again: "\b" becomes "\\\\b" and "$" becomes "\\$". "%" becomes "%%". Path=
    // only doubles the backslash.
    EXPECT_EQ(readAll(launcher()),
              expectedLauncher("\"" + home + R"(/My \\$apps \\"x\\" 100%%\\\\b\\`/VESK")",
                               home + R"(/My $apps "x" 100%\\b`/)"));
}

// Exit code 0, exit code 1 and no gio at all all lead to success, and the launcher is always
// rewritten with mode 0755 over the older one.
TEST_F(InstallTest, LauncherIsTrustedWhereGioCan) {
    const struct {
        int gioExit; // -1: no gio at all
        bool called;
    } cases[] = {{0, true}, {1, true}, {-1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gioExit);
        QDir(target).removeRecursively();
        QFile::remove(gioLog);
        ui.clear();
        if (c.gioExit < 0) {
            QFile::remove(bin + "/gio");
            // PATH holds bin alone, so no gio of the machine is found either.
            qputenv("PATH", QFile::encodeName(bin));
        } else {
            fakeGio(c.gioExit);
        }
        QFile(launcher()).remove();
        writeFile(launcher(), "an older launcher", 0644);

        ASSERT_EQ(fSetup(), 0);

        EXPECT_TRUE(succeeded());
        EXPECT_EQ(readAll(launcher()), expectedLauncher("\"" + target + "/VESK\"", target + "/"));
        EXPECT_EQ(modeOf(launcher()), 0755);
        EXPECT_EQ(QFileInfo::exists(gioLog), c.called);
    }
}

// Each case prepares one obstacle and expects fSetup to return 1 with an "Application Error"
// message. The message is the case's text followed by the system's text for the error number. The
// files copied before the failing one stay, and no launcher file is left.
TEST_F(InstallTest, FailureStopsAtTheFileWithTheSystemMessage) {
    const struct {
        const char* name;
        std::function<void()> prepare;
        bool asked;
        QString message;  // the text before the system's message
        int error;        // the system's error behind it
        QStringList left; // files in the target folder afterwards
        bool needsNonRoot;
    } cases[] = {
        {"target parent is a file",
         [this] { writeFile(home + "/KEMBRA", "file"); },
         false,
         "Не удается создать папку " + home + "/KEMBRA/VESK/:\n",
         ENOTDIR,
         {},
         false},
        {"program name taken by a folder",
         [this] { QDir().mkpath(target + "/VESK"); },
         true,
         "Не удается скопировать файл " + src + "/setup в " + target + "/VESK:\n",
         EISDIR,
         {},
         false},
        {"a file name taken by a folder",
         [this] { QDir().mkpath(target + "/helper.sh"); },
         false,
         "Не удается скопировать файл " + src + "/helper.sh в " + target + "/helper.sh:\n",
         EISDIR,
         {"VESK", "data.txt"},
         false},
        {"program file vanished",
         [this] { vesk::setProgramPath(src + "/gone"); },
         false,
         "Не удается скопировать файл " + src + "/gone в " + target + "/VESK:\n",
         ENOENT,
         {},
         false},
        {"desktop is a file",
         [this] { writeFile(home + "/Desktop", "file"); },
         false,
         "Не удается создать папку " + home + "/Desktop:\n",
         ENOTDIR,
         {"VESK", "VESK.ini", "data.txt", "helper.sh", "resources/icons/vesk.png", Report},
         false},
        {"read-only program in the target",
         [this] {
             // With a read-only VESK and a target folder of mode 0555, overwriting the program is
             // refused with EACCES.
             writeFile(target + "/VESK", "old", 0444);
             ::chmod(QFile::encodeName(target).constData(), 0555);
         },
         true,
         "Не удается скопировать файл " + src + "/setup в " + target + "/VESK:\n",
         EACCES,
         {"VESK"},
         true},
        {"unreadable source file",
         [this] { ::chmod(QFile::encodeName(src + "/data.txt").constData(), 0); },
         false,
         "Не удается скопировать файл " + src + "/data.txt в " + target + "/data.txt:\n",
         EACCES,
         {"VESK"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Root ignores permission bits, so the cases that rely on them are skipped when running as
        // root.
        if (c.needsNonRoot && ::geteuid() == 0)
            continue; // permission bits do not stop root
        ::chmod(QFile::encodeName(target).constData(), 0755);
        ::chmod(QFile::encodeName(src + "/data.txt").constData(), 0444);
        QDir(home).removeRecursively();
        QDir().mkpath(home);
        vesk::setProgramPath(src + "/setup");
        ui.clear();
        c.prepare();
        if (c.asked)
            ui.answerMessage(true);

        EXPECT_EQ(fSetup(), 1);

        ASSERT_FALSE(ui.shown().isEmpty());
        const auto& error = ui.shown().last();
        EXPECT_EQ(error.caption, QString("Application Error"));
        EXPECT_EQ(error.icon, vesk::Icon::Error);
        EXPECT_EQ(error.text, c.message + QString::fromLocal8Bit(std::strerror(c.error)));
        // A case with an existing program shows the reinstall question before the error, so two
        // messages are recorded.
        EXPECT_EQ(ui.shown().size(), c.asked ? 2 : 1);
        EXPECT_EQ(filesIn(target), c.left);
        EXPECT_FALSE(QFileInfo(launcher()).isFile());
        EXPECT_EQ(ui.busyDepth(), 0);
    }
    ::chmod(QFile::encodeName(target).constData(), 0755);
}

} // namespace
