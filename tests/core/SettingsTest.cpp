/*
 * Checks the settings store in a temporary program folder. Each test points the program path at
 * dir/VESK and removes the per-user registry file before and after, so every setting starts
 * unstored. Values go in through setSetting or setSettingIn, or by writing the file by hand. They
 * are read back through setting, settingNumber, settingFolder and the earlier-versions helpers.
 * The table of every setting fixes the name, default and stored text each one must keep.
 */
#include "core/Settings.h"
#include "core/Config.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using vesk::Setting;

// Gives each test its own program path inside a temporary directory, so the VESK.ini the store
// writes lands where configText and writeConfig look for it.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The configuration file follows from this path: dir/VESK makes the store use
        // dir/VESK.ini.
        vesk::setProgramPath(dir.path() + "/VESK");
        vesk::setRegistryNaming({}, {});
        // Starts from no per-user values, so storedSetting reports nothing for the settings kept
        // under the user key.
        QFile::remove(vesk::registryFile());
    }
    void TearDown() override {
        QFile::remove(vesk::registryFile());
        // Clears the program path so nothing later writes into the directory removed with the
        // fixture.
        vesk::setProgramPath({});
    }
    // Returns an empty string while the file does not exist, for example before any setting
    // outside the user key was written.
    QString configText() {
        QFile f(dir.path() + "/VESK.ini");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void writeConfig(const QByteArray& text) {
        QFile f(dir.path() + "/VESK.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Created and removed with the fixture, so each test starts with an empty folder.
    QTemporaryDir dir;
};

// Every setting under the names and with the default that files and keys of earlier runs hold.
struct Stored {
    Setting setting;
    // Extra part of the stored name for settings kept per item: the user for CertWarnedOn, the
    // item number for RecentDBPath, the form for FormGeometry; empty for the rest.
    const char* argument;
    // True when the value goes to the per-user registry file rather than VESK.ini; the two places
    // are checked differently.
    bool userKey;
    const char* name; // "section/key" as the store keeps it
    // What setting returns before anything is stored.
    const char* defaultValue;
    // What setSetting writes and setting must return; for Password the file holds other text than
    // this.
    const char* value;
    const char* storedText; // what the file holds for the value
};

// Must have as many rows as settingTable has entries, so a setting added there fails the first
// test until it gets a row here.
const Stored Every[] = {
    {Setting::DataBasePath, "", false, "MAIN/DataBasePath", "", R"(srv:C:\DB\x.fdb)", R"(srv:C:\DB\x.fdb)"},
    {Setting::User, "", false, "MAIN/User", "", "SYSDBA", "SYSDBA"},
    {Setting::Password, "", false, "MAIN/Password", "", "abc", "59574A6A"},
    {Setting::KembraVer, "", false, "MAIN/KembraVer", "", "+", "+"},
    {Setting::SchemaFolder, "", false, "MAIN/SchemaFolder", "", "/srv/vesk/schemas", "/srv/vesk/schemas"},
    {Setting::CertWarnDays, "", false, "MAIN/CertWarnDays", "30", "5", "5"},
    {Setting::XsltSeconds, "", false, "MAIN/XsltSeconds", "10", "25", "25"},
    {Setting::XsltMemoryMB, "", false, "MAIN/XsltMemoryMB", "512", "128", "128"},
    {Setting::ClearErrorsSeconds, "", false, "MAIN/ClearErrorsSeconds", "60", "120", "120"},
    {Setting::TrustFolder, "", false, "MAIN/TrustFolder", "", "/etc/vesk/ca", "/etc/vesk/ca"},
    {Setting::DefaultUserPIN, "", false, "MAIN/DefaultUserPIN", "12345678", "87654321", "87654321"},
    {Setting::UserAccounts, "", false, "MAIN/UserAccounts", "", "+", "+"},
    {Setting::LastLoggedUser, "", true, "Login Dialog/Last Logged User", "", "IVANOV", "IVANOV"},
    {Setting::CertWarnedOn, "IVANOV", true, "Certificate Warning/IVANOV", "", "2030-06-02", "2030-06-02"},
    {Setting::RecentDBPath, "3", true, "fmDBPath/Item3", "", "srv:/var/db/vesk.fdb", "srv:/var/db/vesk.fdb"},
    {Setting::FormGeometry, "fmMain", true, "fmMain/Geometry", "", "AdnQywADAAA=", "AdnQywADAAA="},
    {Setting::LastFileFolder, "", true, "File Dialogs/Last Folder", "", "/home/u/Documents",
     "/home/u/Documents"},
};

} // namespace

TEST_F(SettingsTest, EverySettingReadsItsDefaultAndThenWhatWasStoredUnderItsName) {
    ASSERT_EQ(std::size(Every), vesk::settingTable().size()) << "a setting without a case here";
    for (const Stored& c : Every) {
        SCOPED_TRACE(c.name);
        const QString argument = QString::fromLatin1(c.argument);
        // Rows run in order against one file, so this also catches a write of an earlier row that
        // set a later setting.
        EXPECT_FALSE(vesk::storedSetting(c.setting, argument));
        EXPECT_EQ(vesk::setting(c.setting, argument), QString::fromLatin1(c.defaultValue));
        // The argument completes the stored name, e.g. RecentDBPath with "3" is kept as
        // fmDBPath/Item3.
        vesk::setSetting(c.setting, QString::fromLatin1(c.value), argument);
        EXPECT_EQ(vesk::setting(c.setting, argument), QString::fromLatin1(c.value));
        const QString name = QString::fromLatin1(c.name);
        // Splits at the first slash into section and key, e.g. MAIN/CertWarnDays gives MAIN and
        // CertWarnDays.
        const qsizetype slash = name.indexOf(u'/');
        if (c.userKey) {
            // Read back through QSettings in INI format with the whole section/key name, so the
            // check does not depend on the file's layout.
            const QSettings key(vesk::registryFile(), QSettings::IniFormat);
            EXPECT_EQ(key.value(name).toString(), QString::fromLatin1(c.storedText));
        } else {
            // Every setting outside the user key sits under MAIN, so the file must begin with that
            // header and a bare newline.
            EXPECT_TRUE(configText().startsWith("[" + name.left(slash) + "]\n"));
            // The key line must read key=text with no spaces; for Password the text is the stored
            // one from the table, not the value setting returned.
            EXPECT_TRUE(configText().contains("\n" + name.mid(slash + 1) + "=" + c.storedText + "\n"))
                << configText().toStdString();
        }
    }
}

TEST_F(SettingsTest, AFileWrittenByHandReadsAsBefore) {
    // CRLF line ends, a comment line, a lower-case section, spaces around the values and a second
    // section, as an edit by hand may leave them.
    writeConfig("; by the administrator\r\n[main]\r\nCertWarnDays = 5 \r\nschemafolder= ~/schemas\r\n"
                "TrustFolder=~\r\nKembraVer=+\r\nXsltSeconds=0\r\nDefaultUserPIN=\r\n"
                "[OTHER]\r\nXsltMemoryMB=64\r\n");
    // Spaces around a number are ignored: " 5 " reads as 5.
    EXPECT_EQ(vesk::settingNumber(Setting::CertWarnDays), 5);
    // Section and key match whatever their case, and a leading ~/ becomes the home path.
    EXPECT_EQ(vesk::settingFolder(Setting::SchemaFolder), QDir::homePath() + "/schemas");
    EXPECT_EQ(vesk::settingFolder(Setting::TrustFolder), QDir::homePath());
    EXPECT_TRUE(vesk::settingOn(Setting::KembraVer));
    // 0 is outside the range of XsltSeconds, so its default 10 comes back.
    EXPECT_EQ(vesk::settingNumber(Setting::XsltSeconds), 10);
    // A name in another section is not the setting; an empty value is a value.
    EXPECT_EQ(vesk::settingNumber(Setting::XsltMemoryMB), 512);
    // Stored as empty, it is returned as empty rather than as the default 12345678.
    EXPECT_EQ(vesk::storedSetting(Setting::DefaultUserPIN), QString());
    EXPECT_EQ(vesk::setting(Setting::DefaultUserPIN), QString());
}

// A bound of what the program spends has a ceiling too: no value switches it off.
TEST_F(SettingsTest, ANumberThatIsNoneOrOutOfItsRangeIsTheDefault) {
    // A row whose want equals the setting's default means the text was refused.
    const struct {
        Setting setting;
        const char* text;
        int want;
    } cases[] = {
        {Setting::CertWarnDays, "", 30},
        {Setting::CertWarnDays, "десять", 30},
        {Setting::CertWarnDays, "-3", 30},
        {Setting::CertWarnDays, "0", 0},
        {Setting::CertWarnDays, " 45 ", 45},
        {Setting::CertWarnDays, "4.5", 30},
        {Setting::XsltSeconds, "0", 10},
        {Setting::XsltSeconds, "1", 1},
        {Setting::XsltSeconds, "1e9", 10},
        {Setting::XsltSeconds, "99999999999", 10},
        {Setting::XsltMemoryMB, "-5", 512},
        {Setting::XsltMemoryMB, "1024", 1024},
        {Setting::XsltMemoryMB, "1025", 512},
        {Setting::XsltMemoryMB, "2147483647", 512},
        {Setting::XsltMemoryMB, "0x100", 512},
        {Setting::XsltSeconds, "300", 300},
        {Setting::XsltSeconds, "301", 10},
        {Setting::ClearErrorsSeconds, "600", 600},
        {Setting::ClearErrorsSeconds, "601", 60},
        {Setting::ClearErrorsSeconds, "0", 60},
        {Setting::CertWarnDays, "2147483647", 2147483647},
    };
    for (const auto& c : cases) {
        vesk::setSetting(c.setting, QString::fromUtf8(c.text));
        // For XsltMemoryMB the bounds are 1 to 1024, so 1024 is kept while 1025, -5 and 0x100 fall
        // back to 512; CertWarnDays accepts 0 and 2147483647 but not -3 or 4.5.
        EXPECT_EQ(vesk::settingNumber(c.setting), c.want)
            << vesk::settingKey(c.setting).toStdString() << "=" << c.text;
    }
    // The text names the key and the bounds the numbers above were checked against.
    EXPECT_EQ(vesk::settingRangeText(Setting::XsltMemoryMB), "XsltMemoryMB, от 1 до 1024");
}

TEST_F(SettingsTest, AFolderIsTrimmedAndStartsAtHomeOnlyForATildeOfItsOwn) {
    const struct {
        const char* text;
        QString want;
    } cases[] = {
        {"", ""},
        {"  /srv/ca  ", "/srv/ca"},
        {"~", QDir::homePath()},
        {" ~/ca", QDir::homePath() + "/ca"},
        {"~admin/ca", "~admin/ca"},
        {"ca~/x", "ca~/x"},
    };
    for (const auto& c : cases) {
        // Both folder settings follow the same trimming and tilde rule.
        for (const Setting s : {Setting::SchemaFolder, Setting::TrustFolder}) {
            // Trimming comes first, so " ~/ca" still has its tilde at the start, while ~admin/ca
            // and a tilde inside stay as written.
            vesk::setSetting(s, QString::fromLatin1(c.text));
            EXPECT_EQ(vesk::settingFolder(s), c.want) << c.text;
        }
    }
}

TEST_F(SettingsTest, AnotherConfigurationFileGetsTheValueNotThisProgramsOwn) {
    const QString other = dir.path() + "/install/VESK.ini";
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/install"));
    // setSettingIn writes to the named file only, so the program's own VESK.ini must stay absent.
    vesk::setSettingIn(other, Setting::Password, "masterkey");
    vesk::setSettingIn(other, Setting::User, "SYSDBA");
    EXPECT_FALSE(QFile::exists(dir.path() + "/VESK.ini"));
    // With the program path at install/VESK, that file becomes the configuration and both values
    // read back from it.
    vesk::setProgramPath(dir.path() + "/install/VESK");
    EXPECT_EQ(vesk::setting(Setting::Password), QString("masterkey"));
    EXPECT_EQ(vesk::setting(Setting::User), QString("SYSDBA"));
}

// Earlier versions kept the database path and a plain password in the per-user key itself;
// they are read from there as they were left, and only the password is forgotten.
TEST_F(SettingsTest, WhatEarlierVersionsKeptIsReadUnderTheKeyItself) {
    // An empty section writes directly under the per-user key.
    WriteReg({}, "DataBasePath", "srv:/old.fdb");
    WriteReg({}, "Password", "plain");
    EXPECT_EQ(vesk::settingOfEarlierVersions(Setting::DataBasePath), QString("srv:/old.fdb"));
    EXPECT_EQ(vesk::settingOfEarlierVersions(Setting::Password), QString("plain"));
    vesk::forgetSettingOfEarlierVersions(Setting::Password);
    // The fallback "gone" comes back only when the key no longer exists.
    EXPECT_EQ(ReadReg({}, "Password", "gone"), QString("gone"));
    EXPECT_EQ(ReadReg({}, "DataBasePath", {}), QString("srv:/old.fdb"));
    // Every entry of settingTable except DataBasePath and Password must have the flag clear.
    for (const vesk::SettingEntry& e : vesk::settingTable())
        EXPECT_EQ(e.keptByEarlierVersions, e.id == Setting::DataBasePath || e.id == Setting::Password);
}
