/*
 * Tests the INI-backed settings store. SetUp points the program path into a fresh temporary
 * folder, so every read and write lands in that folder's own VESK.ini, and TearDown clears the
 * path again. The tests cover how the Password key is encoded, and that passwords which cannot be
 * encoded or decoded are refused. They also cover case-insensitive key names in the MAIN section,
 * file permissions, one file per program name, the error for an unwritable folder, and that
 * SetDataBasePath stores only a path that the forms object returns.
 */
#include "core/Config.h"
#include "core/Errors.h"
#include "core/Forms.h"
#include "tests/common/ScriptedDialogs.h"
#include "tests/common/TestForms.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // configText and writeConfig use VESK.ini in this folder, and
        // RenamedProgramUsesItsOwnFileAndKey shows that the file takes the program's name.
        vesk::setProgramPath(dir.path() + "/VESK");
        // Each test starts from the same empty registry naming, whatever an earlier test set.
        vesk::setRegistryNaming({}, {});
    }
    // Clears the program path so that later code does not write into this fixture's folder, which
    // is deleted with the fixture.
    void TearDown() override { vesk::setProgramPath({}); }
    // Returns the raw file bytes, or an empty array when no file exists yet, so tests can compare
    // exact text, key order and key case.
    QByteArray configText() {
        QFile f(dir.path() + "/VESK.ini");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Replaces the whole file with hand-written text. An ASSERT failure inside this void helper
    // returns only from the helper, not from the calling test.
    void writeConfig(const QByteArray& text) {
        QFile f(dir.path() + "/VESK.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QTemporaryDir dir;
};

// Scripted forms: ShowDBPath records the path it was offered and returns the preset answer. An
// empty answer is the case where SetDataBasePath stores nothing and returns false.
class PathForms : public vesk::test::TestForms {
public:
    QString answer, shownWith;
    QString ShowDBPath(const QString& path) override {
        shownWith = path;
        return answer;
    }
    // Login is declined and the splash calls do nothing, so no window is ever shown from these
    // forms.
    std::optional<QString> loginDialog(const QStringList&, int) override { return std::nullopt; }
    void showSplash(bool) override {}
    void closeSplash() override {}
};

} // namespace

TEST_F(ConfigTest, PasswordEncodingRoundTrips) {
    // Pins the stored form of a known password, so a change to the encoding fails here rather than
    // making existing INI files unreadable. An empty password encodes to an empty string.
    EXPECT_EQ(EncodePassword("abc"), QString("59574A6A"));
    EXPECT_EQ(EncodePassword(""), QString(""));
    // The round trips include a space, the INI-special characters = ; [ ] and Latin-1 letters
    // above 127, and each must come back unchanged.
    for (const QString& p :
         {QString("abc"), QString("masterkey"), QString("p@ss w0rd=;[x]"), QString::fromLatin1("\xe9t\xe9")})
        EXPECT_EQ(DecodePassword(EncodePassword(p)), p);
    // Characters beyond one byte cannot be kept: the password is refused, without showing them,
    // and nothing is written.
    WriteRegIni({}, "Password", "abc");
    // The file as it stands after a valid write, compared afterwards to prove that the refused
    // write changed no byte.
    const QByteArray before = configText();
    try {
        WriteRegIni({}, "Password", "пароль1😀");
        ADD_FAILURE() << "stored";
    } catch (const vesk::MessageError& e) {
        EXPECT_EQ(e.message(),
                  "Этот пароль нельзя сохранить в файле настроек: в нем есть знаки, которых файл "
                  "не хранит (например, русские буквы).\r\nПароль подключения к базе данных может "
                  "состоять из латинских букв, цифр, пробела и знаков препинания (знаков "
                  "кодировки Latin-1). Пароль не сохранен.");
    }
    EXPECT_EQ(configText(), before);
    // The earlier password can still be read, so the refused write left the old value in place.
    EXPECT_EQ(ReadRegIni({}, "Password", {}), QString("abc"));
}

TEST_F(ConfigTest, PlainOrBrokenStoredPasswordIsRefused) {
    // A plain password, a value with non-hex characters and a short hex value: each must raise the
    // same decode error rather than be returned as it is.
    for (const QByteArray& stored : {QByteArray("masterkey"), QByteArray("5957ZZ6A"), QByteArray("2A2A")}) {
        writeConfig("[MAIN]\nPassword=" + stored + "\n");
        try {
            ReadRegIni({}, "Password", {});
            ADD_FAILURE() << stored.constData();
        } catch (const vesk::MessageError& e) {
            EXPECT_EQ(e.message(), QString("Не удается расшифровать пароль!"));
        }
    }
}

TEST_F(ConfigTest, ValuesAreStoredInTheMainSectionBesideTheProgram) {
    // The backslashes of a Windows path are stored as they are, with no escaping, as the expected
    // file text below shows.
    WriteRegIni({}, "DataBasePath", R"(srv:C:\DB\x.fdb)");
    WriteRegIni({}, "User", "SYSDBA");
    WriteRegIni({}, "Password", "abc");
    WriteRegIni({}, "password", "plain");
    // Names ignore case as in a Windows profile: the lower-case key replaced the encoded password.
    EXPECT_EQ(configText(),
              QByteArray("[MAIN]\nDataBasePath=srv:C:\\DB\\x.fdb\nUser=SYSDBA\npassword=plain\n"));
    EXPECT_EQ(ReadRegIni({}, "DataBasePath", {}), QString(R"(srv:C:\DB\x.fdb)"));
    EXPECT_EQ(ReadRegIni({}, "KembraVer", "def"), QString("def"));
    // A file created by WriteRegIni has no read bit for the group or for others.
    EXPECT_EQ(QFile(dir.path() + "/VESK.ini").permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());
}

TEST_F(ConfigTest, KeysOtherThanPasswordStayPlain) {
    // A hand-edited file with a comment line, a lower-case section name, spaces around "=" and two
    // case variants of the password key.
    writeConfig("; written by hand\n[main]\nUSER = ivanov\npassword=59574A6A\nPassword=59574A6A\n");
    EXPECT_EQ(ReadRegIni({}, "User", {}), QString("ivanov"));
    // The file's names ignore case, the decoding does not: only the key asked for as "Password" is decoded.
    EXPECT_EQ(ReadRegIni({}, "password", {}), QString("59574A6A"));
    EXPECT_EQ(ReadRegIni({}, "Password", {}), QString("abc"));
    WriteRegIni({}, "User", "petrov");
    // Rewriting User keeps the comment and the section header, and writes the key back in its old
    // place with the caller's spelling.
    EXPECT_TRUE(configText().startsWith("; written by hand\n[main]\nUser=petrov\n"));
}

TEST_F(ConfigTest, RenamedProgramUsesItsOwnFileAndKey) {
    // With a program path ending in X the settings go to X.ini. Switching back to VESK hides the
    // stored user, so WriteReg and ReadReg values also follow the program name.
    vesk::setProgramPath(dir.path() + "/X");
    WriteRegIni({}, "User", "u");
    WriteReg("Login Dialog", "Last Logged User", "IVANOV");
    EXPECT_TRUE(QFile::exists(dir.path() + "/X.ini"));
    EXPECT_EQ(ReadReg("Login Dialog", "Last Logged User", {}), QString("IVANOV"));
    vesk::setProgramPath(dir.path() + "/VESK");
    EXPECT_EQ(ReadReg("Login Dialog", "Last Logged User", "none"), QString("none"));
}

TEST_F(ConfigTest, UnwritableFolderNamesTheFileAndStoresNothing) {
    QTemporaryDir ro;
    vesk::setProgramPath(ro.path() + "/VESK");
    // Takes away write permission on the folder. The probe file catches accounts that can still
    // write there, and the test is skipped for them.
    QFile::setPermissions(ro.path(), QFile::ReadOwner | QFile::ExeOwner);
    if (QFile(ro.path() + "/probe").open(QIODevice::WriteOnly))
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    try {
        WriteRegIni({}, "User", "u");
        ADD_FAILURE();
    } catch (const vesk::MessageError& e) {
        // The error names the full file path, so the user can see which file could not be written.
        EXPECT_TRUE(e.message().contains(ro.path() + "/VESK.ini")) << e.message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(ro.path() + "/VESK.ini"));
    // Gives back write permission so that QTemporaryDir can delete the folder.
    QFile::setPermissions(ro.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A packaged program reads the configuration beside it through a symbolic link to a file that an
// administrator shares with the workstation's staff through a group.
TEST_F(ConfigTest, SharedConfigurationThroughALinkKeepsItsGroupAndNoMore) {
    QTemporaryDir etc;
    const QString shared = etc.path() + "/vesk.ini";
    ASSERT_TRUE(QFile::link(shared, dir.path() + "/VESK.ini"));
    // Root may give the file any group; anybody else only a group of their own.
    const gid_t group = ::getuid() == 0 ? gid_t(65534) : ::getgid();
    struct Case {
        const char* name;
        int before; // -1: no file yet
        int after;
    };
    // Before and after modes: a new file is private, group read is kept, and group write and read
    // by others are dropped. For example 0644 becomes 0640 and 0660 becomes 0640.
    const Case cases[] = {
        {"new file", -1, 0600},
        {"private", 0600, 0600},
        {"shared with a group", 0640, 0640},
        {"readable by all", 0644, 0640},
        {"writable by the group", 0660, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with the shared target removed, while the link beside the program stays
        // in place.
        QFile::remove(shared);
        if (c.before >= 0) {
            QFile f(shared);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[MAIN]\nUser=u\n");
            f.close();
            ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), mode_t(c.before)), 0);
            ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), uid_t(-1), group), 0);
        }
        WriteRegIni({}, "Password", "abc");
        // The write must go through the link to its target, not replace the link with a regular
        // file.
        EXPECT_TRUE(QFileInfo(dir.path() + "/VESK.ini").isSymLink());
        EXPECT_EQ(ReadRegIni({}, "Password", {}), QString("abc"));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(shared).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode_t(c.after));
        // The group is checked only when the group can read the file, because only then does its
        // owner group matter.
        if (c.after & S_IRGRP) {
            EXPECT_EQ(st.st_gid, group);
        }
    }
}

// An empty answer returns false and writes nothing. A non-empty answer is stored exactly as given,
// in place of the path that was offered, and SetDataBasePath returns true.
TEST_F(ConfigTest, SetDataBasePathStoresOnlyAConfirmedPath) {
    vesk::test::ScriptedDialogs dialogs;
    PathForms f;
    vesk::setForms(&f);
    f.answer = "";
    EXPECT_FALSE(SetDataBasePath("/var/db/a.fdb"));
    EXPECT_EQ(f.shownWith, QString("/var/db/a.fdb"));
    EXPECT_TRUE(configText().isEmpty());
    f.answer = "srv:/var/db/b.fdb";
    EXPECT_TRUE(SetDataBasePath("/var/db/a.fdb"));
    EXPECT_EQ(ReadRegIni({}, "DataBasePath", {}), QString("srv:/var/db/b.fdb"));
    // Clears the forms pointer before f, a local, is destroyed.
    vesk::setForms(nullptr);
}
