#include "core/Settings.h"
#include "core/Config.h"

#include <QDir>
#include <array>

namespace vesk {

namespace {

using enum Setting;
using enum SettingStore;
using enum SettingKind;
using W = SettingWriter;

constexpr SettingWriters ByHand{};
constexpr int Unbounded = std::numeric_limits<int>::max();

// The stored names and defaults are those existing files and keys already hold: never rename one.
constexpr std::array<SettingEntry, std::size_t(LastFileFolder) + 1> Table{{
    // The database connection string; when empty, start-up asks for it with the program's folder
    // followed by "VESK.FDB", the file the dialog asks for.
    {DataBasePath, ConfigFile, "MAIN", "DataBasePath", "", Text,
     W::UserDialog | W::StartupSwitch | W::Program, 0, Unbounded, true},
    // The database account; start-up stops without it.
    {User, ConfigFile, "MAIN", "User", "", Text, W::Installer},
    // The database password; also what a local administrator's login is checked against.
    {Password, ConfigFile, "MAIN", "Password", "", Secret, W::Installer | W::StartupSwitch | W::Program, 0,
     Unbounded, true},
    // "+" offers the report by organisations and document kinds.
    {KembraVer, ConfigFile, "MAIN", "KembraVer", "", Switch, ByHand},
    // The documents' schemas, <folder>/<kind>/CDA.xsd; empty: the user's data folder.
    {SchemaFolder, ConfigFile, "MAIN", "SchemaFolder", "", Folder, ByHand},
    // How many days before its end a login warns of the signing certificate's end.
    {CertWarnDays, ConfigFile, "MAIN", "CertWarnDays", "30", Number, ByHand, 0},
    // How long a document's rendering may last, in seconds.
    {XsltSeconds, ConfigFile, "MAIN", "XsltSeconds", "10", Number, ByHand, 1, 300},
    // How much memory a document's rendering may take, in megabytes.
    {XsltMemoryMB, ConfigFile, "MAIN", "XsltMemoryMB", "512", Number, ByHand, 1, 1024},
    // How long the regional node's clearing statement may run, in seconds.
    {ClearErrorsSeconds, ConfigFile, "MAIN", "ClearErrorsSeconds", "60", Number, ByHand, 1, 600},
    // The authorities a signing certificate's chain must end at; empty: the chain is not checked.
    {TrustFolder, ConfigFile, "MAIN", "TrustFolder", "", Folder, ByHand},
    // The PIN the token's prompt offers first.
    {DefaultUserPIN, ConfigFile, "MAIN", "DefaultUserPIN", "12345678", Text, ByHand},
    // "+": every employee attaches to the database server under an account of his own, whose
    // password the server checks and whose grants it enforces; the file then holds no account.
    {UserAccounts, ConfigFile, "MAIN", "UserAccounts", "", Switch, W::StartupSwitch},
    // The login preselects who logged in last.
    {LastLoggedUser, UserKey, "Login Dialog", "Last Logged User", "", Text, W::Program},
    // The day (ISO) a user was last warned of the certificate's end, by user name.
    {CertWarnedOn, UserKey, "Certificate Warning", "%1", "", Text, W::Program},
    // The database path dialog's recent paths, by position 0-9.
    {RecentDBPath, UserKey, "fmDBPath", "Item%1", "", Text, W::UserDialog},
    // A window's position, by the window's name.
    {FormGeometry, UserKey, "%1", "Geometry", "", Text, W::Program},
    // The folder of the file or folder last chosen in a file dialog, where the next one starts.
    {LastFileFolder, UserKey, "File Dialogs", "Last Folder", "", Text, W::UserDialog},
}};

constexpr bool inOrder() {
    for (std::size_t i = 0; i < Table.size(); ++i)
        if (std::size_t(Table[i].id) != i)
            return false;
    return true;
}
static_assert(inOrder(), "one entry for every setting, in the order of the enumeration");

QString withArgument(const char* pattern, const QString& argument) {
    QString text = QString::fromLatin1(pattern);
    return text.replace(QLatin1String("%1"), argument);
}

} // namespace

std::span<const SettingEntry> settingTable() {
    return Table;
}

const SettingEntry& settingEntry(Setting s) {
    return Table.at(std::size_t(s));
}

QString settingSection(Setting s, const QString& argument) {
    return withArgument(settingEntry(s).section, argument);
}

QString settingKey(Setting s, const QString& argument) {
    return withArgument(settingEntry(s).key, argument);
}

std::optional<QString> storedSetting(Setting s, const QString& argument) {
    const QString section = settingSection(s, argument);
    const QString key = settingKey(s, argument);
    if (settingEntry(s).store == UserKey)
        return readUserKey(section, key);
    return readConfigFile(section, key);
}

QString setting(Setting s, const QString& argument) {
    return storedSetting(s, argument).value_or(QString::fromLatin1(settingEntry(s).defaultValue));
}

int settingNumber(Setting s) {
    const SettingEntry& e = settingEntry(s);
    bool ok = false;
    const int value = setting(s).trimmed().toInt(&ok);
    return ok && value >= e.minimum && value <= e.maximum ? value : QByteArray(e.defaultValue).toInt();
}

QString settingRangeText(Setting s) {
    const SettingEntry& e = settingEntry(s);
    return QStringLiteral("%1, от %2 до %3").arg(QLatin1String(e.key)).arg(e.minimum).arg(e.maximum);
}

QString settingFolder(Setting s) {
    QString folder = setting(s).trimmed();
    if (folder == QLatin1String("~") || folder.startsWith(QLatin1String("~/")))
        folder = QDir::homePath() + folder.mid(1);
    return folder;
}

bool settingOn(Setting s) {
    return setting(s) == QLatin1String("+");
}

void setSetting(Setting s, const QString& value, const QString& argument) {
    const QString section = settingSection(s, argument);
    const QString key = settingKey(s, argument);
    if (settingEntry(s).store == UserKey)
        WriteReg(section, key, value);
    else
        WriteRegIni(section, key, value);
}

void setSettingIn(const QString& configFile, Setting s, const QString& value) {
    Q_ASSERT(settingEntry(s).store == ConfigFile);
    WriteRegIni(settingSection(s), settingKey(s), value, configFile);
}

QString settingOfEarlierVersions(Setting s) {
    Q_ASSERT(settingEntry(s).keptByEarlierVersions);
    return readUserKey({}, settingKey(s)).value_or(QString());
}

void forgetSettingOfEarlierVersions(Setting s) {
    Q_ASSERT(settingEntry(s).keptByEarlierVersions);
    DeleteReg({}, settingKey(s));
}

void removeSetting(Setting s, const QString& argument) {
    Q_ASSERT(settingEntry(s).store == UserKey);
    DeleteReg(settingSection(s, argument), settingKey(s, argument));
}

} // namespace vesk
