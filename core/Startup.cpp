// Creation of the data module: configuration, connection, version check, organisation, login.

#include "core/Account.h"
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

namespace {
QStringList& placeholderStore() {
    static QStringList names =
        QStringLiteral(VESK_PLACEHOLDER_IDENTIFIERS).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return names;
}
} // namespace

QStringList placeholderIdentifiers() {
    return placeholderStore();
}
void setPlaceholderIdentifiers(const QStringList& names) {
    placeholderStore() = names;
}

QString testBuildNote() {
    return placeholderIdentifiers().isEmpty()
               ? QString()
               : QStringLiteral("тестовая сборка: идентификаторы ВЕСК не заданы");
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
    QString password = vesk::setting(vesk::Setting::Password);
    const QString user = vesk::setting(vesk::Setting::User);
    for (;;) {
        // The password is a secret: the box masks it.
        const auto typed =
            vesk::ui().inputText(QStringLiteral("Введите пароль для ") + user,
                                 QStringLiteral("Пароль локального администратора ЛПУ:"), password, true);
        if (!typed || typed->trimmed().isEmpty())
            return;
        // One the configuration cannot keep is refused, and asked for again.
        if (const QString refused = vesk::unstorablePasswordMessage(*typed); !refused.isEmpty()) {
            vesk::ui().warn(refused);
            password = *typed;
            continue;
        }
        vesk::setSetting(vesk::Setting::Password, *typed);
        return;
    }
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
    // The integer value: a database that never set its version (NULL, or no row) is version 0.
    const QString dbVersion =
        q.isEmpty() || q.field(0).isNull() ? QStringLiteral("0") : q.field(0).asString().trimmed();
    q.close();
    if (toInteger(dbVersion) > toInteger(number))
        vesk::raise(QStringLiteral("Версия программы (") + number +
                    QStringLiteral(") старее, чем версия базы данных (") + dbVersion + QStringLiteral(").") +
                    QStringLiteral("\r\n") + QStringLiteral("Обновите программу."));
}

QString organisationOf(fb::Query& q, const QString& user) {
    q.close();
    q.setSql(QStringLiteral("select ORGANIZATION_ID from ") + vesk::usersTable() +
             QStringLiteral(" where NAME=:NAME"));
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

// A workstation still configured for the one shared account must not open a database whose
// employees have accounts of their own: their passwords are no longer in the users' table, and the
// login dialog would let anyone in under the configured account.
void refuseSharedAccountOnAccountsDatabase(fb::Database& db, fb::Transaction& tra) {
    if (!vesk::userAccounts() && vesk::accountsInstalled(db, tra))
        vesk::raise(
            QStringLiteral("В этой базе данных каждый сотрудник работает под своей учетной записью "
                           "сервера Firebird. Переведите это рабочее место на учетные записи: "
                           "запустите программу с ключом ACCOUNTS (в файле ") +
            vesk::configFilePath() +
            QStringLiteral(" появится UserAccounts=+, учетная запись User и ее пароль будут удалены)."));
}

// The embedded engine takes any password: an employee's account is checked by a server only.
void refuseAccountsWithoutServer(const fb::Database& db) {
    if (!db.isRemote())
        vesk::raise(
            QStringLiteral("Учетные записи сотрудников проверяет только сервер Firebird, а база данных \"") +
            db.databaseName() +
            QStringLiteral("\" открывается без сервера. Укажите базу данных на сервере (сервер:путь) "
                           "или уберите UserAccounts=+ из файла ") +
            vesk::configFilePath() + QStringLiteral("."));
}

} // namespace

void TDM::setConfiguredCredentials() {
    const QString user = required(vesk::Setting::User);
    const QString password = required(vesk::Setting::Password);
    Database.setUserName(user);
    Database.setPassword(password);
}

void TDM::OpenDatabase() {
    Database.setRole(vesk::userAccounts() ? QString::fromLatin1(vesk::AdminRole) : QString());
    Database.connect();
    afterAttach();
}

void TDM::afterAttach() {
    Transaction.start();
    qS_KIND.open();
    checkVersion(qWork);
    vesk::login().pORGANIZATION_ID = organisationOf(qWork, Database.userName().toUpper());
    vesk::login().pAccount = vesk::ReadAccountGrants(Database);
}

void TDM::leaveAttachment() {
    for (fb::Query* q : {&qS_KIND, &qWork, &qExec, &qRep})
        q->close();
    Transaction.rollback();
}

void TDM::AttachAs(const QString& user, const QString& password, const std::function<void()>& accepted) {
    if (!Database.connected()) {
        Database.setUserName(user);
        Database.setPassword(password);
        OpenDatabase();
        if (accepted)
            accepted();
    } else {
        const QString previousUser = Database.userName();
        const QString previousPassword = Database.password();
        Database.reconnectAs(user, password, [this] { leaveAttachment(); });
        try {
            afterAttach();
            if (accepted)
                accepted();
        } catch (...) {
            try {
                Database.reconnectAs(previousUser, previousPassword, [this] { leaveAttachment(); });
                afterAttach();
            } catch (const std::exception&) {
                // The error that stopped the change is the one to report.
            }
            throw;
        }
    }
    vesk::login().pCheckedAccount = user.toUpper();
}

void TDM::AttachConfigured() {
    AttachAs(required(vesk::Setting::User), required(vesk::Setting::Password));
    vesk::login().pCheckedAccount.clear();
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
            cancelStart(QStringLiteral("Путь к базе данных не выбран, программа не запущена."));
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

    vesk::login().pCheckedAccount.clear();
    vesk::login().pRunAccount.clear();
    if (vesk::userAccounts()) {
        // The login attaches, with the LOGIN switch's credentials or those of the dialog.
        refuseAccountsWithoutServer(Database);
    } else if (loginAt > 0 && args[loginAt].startsWith(QLatin1String("ADM_"))) {
        AttachAs(args[loginAt], args[loginAt + 1]);
        vesk::login().pRunAccount = vesk::login().pCheckedAccount;
    } else {
        setConfiguredCredentials();
        OpenDatabase();
    }
    refuseSharedAccountOnAccountsDatabase(Database, Transaction);

    if (vesk::forms().ShowLogin(false))
        CreateError = false;
    else
        cancelStart(QStringLiteral("Вход отменен пользователем, программа не запущена."));
}
