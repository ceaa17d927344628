#pragma once

// Every setting the program keeps, described once: where it is stored, under which names, its
// default, what kind of value it is and who writes it. Code reads and writes settings only
// through the accessors below, never with a section, key and default of its own.

#include <QFlags>
#include <QString>
#include <limits>
#include <optional>
#include <span>

namespace vesk {

enum class Setting {
    // The configuration file beside the program, section "MAIN".
    DataBasePath,
    User,
    Password,
    KembraVer,
    SchemaFolder,
    CertWarnDays,
    XsltSeconds,
    XsltMemoryMB,
    ClearErrorsSeconds,
    TrustFolder,
    DefaultUserPIN,
    UserAccounts,
    // The per-user key.
    LastLoggedUser,
    CertWarnedOn,
    RecentDBPath,
    FormGeometry,
    LastFileFolder,
};

enum class SettingStore {
    ConfigFile, // beside the program, shared by every user of the workstation
    UserKey,    // the per-user key in the user's configuration folder
};

enum class SettingKind {
    Text,
    Secret, // stored encoded, handed out decoded
    Number, // a whole number from the entry's minimum to its maximum; anything else is the default
    Folder, // trimmed; a leading "~" is the home folder; empty means none configured
    Switch, // "+" is on, anything else off
};

// Who writes a setting; none of them means an administrator edits the file by hand.
enum class SettingWriter {
    Installer = 1,     // the self-installation
    StartupSwitch = 2, // the local administrator through a start-up switch ("PASSWORD", "DBPATH", "ACCOUNTS")
    UserDialog = 4,    // the user in a dialog
    Program = 8,       // the program itself: what it did or saw, what earlier versions left
};
Q_DECLARE_FLAGS(SettingWriters, SettingWriter)

struct SettingEntry {
    Setting id;
    SettingStore store;
    // Where the entry has an argument (a user, a window, a position), "%1" in the section or
    // the key stands for it. An empty section in the per-user key is the key itself.
    const char* section;
    const char* key;
    const char* defaultValue;
    SettingKind kind;
    SettingWriters writers;
    int minimum = 0; // numbers only
    // Numbers only. A setting that bounds what the program may spend (time, memory) has one, so
    // that no value switches the bound off.
    int maximum = std::numeric_limits<int>::max();
    // Earlier versions kept the value under the same name in the per-user key itself; start-up
    // moves it into the configuration file.
    bool keptByEarlierVersions = false;
};

// The whole table, in the order of the enumeration.
std::span<const SettingEntry> settingTable();
const SettingEntry& settingEntry(Setting s);
QString settingSection(Setting s, const QString& argument = {});
QString settingKey(Setting s, const QString& argument = {});

// The stored text, or the entry's default when it is not stored; a secret comes back decoded.
QString setting(Setting s, const QString& argument = {});
// The stored text, or nothing when the name is not stored at all.
std::optional<QString> storedSetting(Setting s, const QString& argument = {});
// A number setting: the stored number when it is one from the minimum to the maximum, else the
// default.
int settingNumber(Setting s);
// How a message names a number setting and its range: "XsltSeconds, от 1 до 300".
QString settingRangeText(Setting s);
// A folder setting: trimmed, with "~" made the home folder; empty when none is configured.
QString settingFolder(Setting s);
// A switch setting: whether it is "+".
bool settingOn(Setting s);

// Stores the value (a secret encoded) in its own store.
void setSetting(Setting s, const QString& value, const QString& argument = {});
// Stores a value of the configuration file in the named file instead of the running program's.
void setSettingIn(const QString& configFile, Setting s, const QString& value);
// What earlier versions kept of the setting under the per-user key itself (empty when nothing),
// and its removal once it has moved into the configuration file.
QString settingOfEarlierVersions(Setting s);
void forgetSettingOfEarlierVersions(Setting s);
// Removes a value of the per-user key.
void removeSetting(Setting s, const QString& argument = {});

} // namespace vesk

Q_DECLARE_OPERATORS_FOR_FLAGS(vesk::SettingWriters)
