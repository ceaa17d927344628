// Creation of the data module: configuration, connection, version check, organisation, login.

#include "core/BuildVersion.h"
#include "core/Config.h"
#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/Forms.h"
#include "core/LoginState.h"
#include "core/Settings.h"
#include "core/Version.h"

#include <QFileInfo>

namespace vesk {

namespace {
QString& versionStore() {
    static QString v = QStringLiteral(VESK_VERSION_STRING);
    return v;
}
} // namespace

QString programVersion() {
    return versionStore();
}
void setProgramVersion(const QString& version) {
    versionStore() = version;
}

} // namespace vesk

namespace {

// The dialog's label asks for the file VESK.FDB; the name offered is the same.
QString defaultDataBasePath() {
    return QFileInfo(vesk::programPath()).absolutePath() + QStringLiteral("/VESK.FDB");
}

bool firstArgIs(const QStringList& args, const char* word) {
    return !args.isEmpty() && args.first().toUpper() == QLatin1String(word);
}

QString missingKey(vesk::Setting s) {
    return QStringLiteral("В файле ") + vesk::configFilePath() + QStringLiteral(" не найден параметр \"") +
           vesk::settingKey(s) + QStringLiteral("\"!");
}

// The configured value, which start-up cannot do without.
QString required(vesk::Setting s) {
    QString value = vesk::setting(s);
    if (value.isEmpty())
        vesk::raise(missingKey(s));
    return value;
}

void changeStoredPassword() {
    const QString password = vesk::setting(vesk::Setting::Password);
    const QString user = vesk::setting(vesk::Setting::User);
    // The password is a secret: the box masks it.
    const auto typed =
        vesk::ui().inputText(QStringLiteral("Введите пароль для ") + user,
                             QStringLiteral("Пароль локального администратора ЛПУ:"), password, true);
    if (typed && !typed->trimmed().isEmpty())
        vesk::setSetting(vesk::Setting::Password, *typed);
}

// Older versions kept the path and the plain password under the per-user key. Once the password
// is in the configuration file, encoded and readable by its owner only, the plain copy goes.
void migrateFromRegistry() {
    if (QFileInfo::exists(vesk::configFilePath()))
        return;
    for (const vesk::SettingEntry& e : vesk::settingTable()) {
        if (!e.keptByEarlierVersions)
            continue;
        const QString value = vesk::settingOfEarlierVersions(e.id);
        if (!value.isEmpty())
            vesk::setSetting(e.id, value);
    }
    vesk::forgetSettingOfEarlierVersions(vesk::Setting::Password);
}

// The last dot-separated number of the file version; runs of dots count as one.
QString programNumber() {
    const QStringList parts = vesk::programVersion().trimmed().split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

int toInteger(const QString& text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok)
        vesk::raise(QStringLiteral("'") + text + QStringLiteral("' is not a valid integer value"));
    return n;
}

void checkVersion(fb::Query& q) {
    const QString number = programNumber();
    q.close();
    q.setSql(QStringLiteral("select DB_VERSION from DB_INFO"));
    q.open();
    const QString dbVersion = q.isEmpty() ? QStringLiteral("0") : q.field(0).asString();
    q.close();
    if (toInteger(dbVersion) > toInteger(number))
        vesk::raise(QStringLiteral("Версия программы (") + number +
                    QStringLiteral(") старее, чем версия базы данных (") + dbVersion + QStringLiteral(").") +
                    QStringLiteral("\r\n") + QStringLiteral("Обновите программу."));
}

QString organisationOf(fb::Query& q, const QString& user) {
    q.close();
    q.setSql(QStringLiteral("select ORGANIZATION_ID from S_USER where NAME=:NAME"));
    q.setParam(QStringLiteral("NAME"), user);
    q.open();
    if (q.isEmpty()) {
        q.close();
        vesk::raise(QStringLiteral("Пользователь ") + user +
                    QStringLiteral(" не найден в справочнике пользователей!"));
    }
    QString org = q.field(0).asString();
    q.close();
    return org;
}

} // namespace

void TDM::setConfiguredCredentials() {
    const QString user = required(vesk::Setting::User);
    const QString password = required(vesk::Setting::Password);
    Database.setUserName(user);
    Database.setPassword(password);
}

void TDM::OpenDatabase() {
    Database.connect();
    Transaction.start();
    qS_KIND.open();
    checkVersion(qWork);
    vesk::login().pORGANIZATION_ID = organisationOf(qWork, Database.userName().toUpper());
}

void TDM::OpenConfiguredDatabase() {
    Database.setDatabaseName(required(vesk::Setting::DataBasePath));
    setConfiguredCredentials();
    OpenDatabase();
}

void TDM::DataModuleCreate(const QStringList& args) {
    CreateError = true;
    if (firstArgIs(args, "PASSWORD")) {
        requestTerminate();
        changeStoredPassword();
        return;
    }
    if (firstArgIs(args, "DBPATH")) {
        requestTerminate();
        SetDataBasePath(vesk::storedSetting(vesk::Setting::DataBasePath).value_or(defaultDataBasePath()));
        return;
    }
    migrateFromRegistry();
    QString path = vesk::setting(vesk::Setting::DataBasePath);
    if (path.isEmpty()) {
        if (!SetDataBasePath(defaultDataBasePath())) {
            cancelStart();
            return;
        }
        path = vesk::setting(vesk::Setting::DataBasePath);
    }
    Database.setDatabaseName(path);

    int loginAt = 0;
    bool noSplash = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString word = args[i].toUpper();
        if (word == QLatin1String("LOGIN") && i + 2 < args.size())
            loginAt = i + 1;
        if (word == QLatin1String("NOSPLASH"))
            noSplash = true;
    }
    vesk::forms().showSplash(noSplash);

    const bool ownAccount = loginAt > 0 && args[loginAt].startsWith(QLatin1String("ADM_"));
    if (ownAccount) {
        Database.setUserName(args[loginAt]);
        Database.setPassword(args[loginAt + 1]);
    } else {
        setConfiguredCredentials();
    }
    vesk::login().pCheckedAccount.clear();
    OpenDatabase();
    if (ownAccount)
        vesk::login().pCheckedAccount = Database.userName().toUpper();

    if (vesk::forms().ShowLogin(false))
        CreateError = false;
    else
        cancelStart();
}
