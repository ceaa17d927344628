// vesk-autosend: the automatic sending run without a window, for a scheduler.
//
//   vesk-autosend --user NAME --pin-file FILE [--config FILE]
//
// It connects with the client's configuration, takes the organisation signer NAME and sends, as
// the automatic sending window does, every document the window would select: ten attempts each,
// one line per document on standard error, the summary on standard output. The token PIN comes
// from a file that only its owner may read. Exit status: 0 when every document went (or none
// waited), 1 when some did not, 2 when the run could not start.

#include "core/Account.h"
#include "core/Config.h"
#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "core/RussianLocale.h"
#include "core/Settings.h"
#include "exchange/AutoSendRun.h"
#include "signature/CertChecks.h"
#include "signature/PrivateFiles.h"
#include "signature/Signer.h"
#include "users/Login.h"
#include "workspace/SignCommands.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

enum Exit { AllSent = 0, SomeFailed = 1, CouldNotStart = 2 };

void say(FILE* to, const QString& line) {
    std::fprintf(to, "%s\n", line.toUtf8().constData());
    std::fflush(to);
}

// Nobody answers here: messages are written out, questions and prompts are declined.
class UnattendedDialogs : public vesk::Dialogs {
public:
    bool message(const QString& text, const QString& caption, vesk::Icon, vesk::Buttons buttons) override {
        say(stdout, caption + QStringLiteral(": ") + text);
        return buttons == vesk::Buttons::Ok;
    }
    std::optional<QString> inputText(const QString&, const QString&, const QString&, bool) override {
        return std::nullopt;
    }
    QString chooseOpenFile(const QString&, const QString&, const QString&) override { return {}; }
    QString chooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
    void setBusy(bool) override {}
    bool openWithDefaultProgram(const QString&) override { return false; }
};

// One line per document; the rest of the window's log stays unwritten.
class LogView : public vesk::AutoSendView {
public:
    int failed = 0;
    void showState(const QString&) override {}
    void addLog(const QString&) override {}
    void showCounters(int, int, int, int) override {}
    void showProgress(int, int) override {}
    void showRunning(bool) override {}
    void disableStop() override {}
    void documentDone(const QString& number, vesk::SendOutcome outcome, const QString& lastError) override {
        const QString time = vesk::logTimeText();
        if (outcome == vesk::SendOutcome::Sent) {
            say(stderr, time + QStringLiteral(" отправлен ") + number);
            return;
        }
        // Deleted on another workstation: nothing to send, and nothing for whoever reads the
        // status to mend.
        if (outcome == vesk::SendOutcome::Deleted) {
            say(stderr, time + QStringLiteral(" удалён, не отправлен ") + number);
            return;
        }
        ++failed;
        say(stderr, time + QStringLiteral(" не отправлен ") + number + QStringLiteral(": ") +
                        QString(lastError)
                            .replace(QLatin1Char('\r'), QLatin1Char(' '))
                            .replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }
};

// The client's configuration file: given, or the one beside this program.
void useConfiguration(const QString& given) {
    if (!given.isEmpty()) {
        const QFileInfo file(given);
        vesk::setProgramPath(file.absolutePath() + QLatin1Char('/') + file.completeBaseName());
        return;
    }
    const QString folder = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    vesk::setProgramPath(folder + (QFileInfo::exists(folder + QStringLiteral("/VESK.ini"))
                                       ? QStringLiteral("/VESK")
                                       : QStringLiteral("/vesk")));
}

// Everything the window has before its button is pressed, and the checks "Отправить все" makes.
void prepare(TDM& dm, const QCommandLineParser& args) {
    useConfiguration(args.value(QStringLiteral("config")));
    if (!QFileInfo::exists(vesk::configFilePath()))
        vesk::raise(QStringLiteral("Не найден файл настроек ") + vesk::configFilePath());
    const QString pin = vesk::ReadPinFile(args.value(QStringLiteral("pin-file")));
    vesk::useClientEngineRoot();
    if (vesk::userAccounts()) {
        // The user's own account, whose password is kept as the PIN is.
        if (!args.isSet(QStringLiteral("password-file")))
            vesk::raise(
                QStringLiteral("Рабочее место работает с учетными записями сотрудников (UserAccounts=+): "
                               "укажите --password-file с паролем учетной записи пользователя."));
        const QString password = vesk::ReadPinFile(args.value(QStringLiteral("password-file")));
        dm.Database.setDatabaseName(vesk::setting(vesk::Setting::DataBasePath));
        dm.AttachAs(args.value(QStringLiteral("user")).toUpper(), password);
    } else {
        dm.OpenConfiguredDatabase();
    }
    LoadLoginState(args.value(QStringLiteral("user")));
    LoadNodeAddress();
    if (!vesk::login().pSIGN_ORGANIZATION)
        vesk::raise(QStringLiteral("У вас нет прав на подпись ЭП организации и отправку в ВЕСК!"));
    vesk::CheckSystemDate();
    CheckOrgSertificate();
    vesk::login().pSERT_Password = pin;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VESK"));
    vesk::useRussianLocale();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Автоматическая отправка в ВЕСК без окна: подпись ЭП организации и отправка всех подписанных "
        "сотрудниками документов, как в окне автоматической отправки.\n"
        "Код завершения: 0 - отправлены все документы, 1 - часть не отправлена, 2 - запуск не удался."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("user"), QStringLiteral("Пользователь с правом подписи ЭП организации."),
                      QStringLiteral("имя")});
    parser.addOption({QStringLiteral("pin-file"),
                      QStringLiteral("Файл с PIN-кодом ключа (только для владельца, chmod 600)."),
                      QStringLiteral("файл")});
    parser.addOption(
        {QStringLiteral("password-file"),
         QStringLiteral("С учетными записями сотрудников (UserAccounts=+): файл с паролем учетной "
                        "записи пользователя (только для владельца, chmod 600)."),
         QStringLiteral("файл")});
    parser.addOption(
        {QStringLiteral("config"),
         QStringLiteral("Файл настроек клиента (по умолчанию VESK.ini или vesk.ini рядом с программой)."),
         QStringLiteral("файл")});
    parser.process(app);
    if (!parser.isSet(QStringLiteral("user")) || !parser.isSet(QStringLiteral("pin-file"))) {
        say(stderr, QStringLiteral("Укажите --user и --pin-file (см. --help)."));
        return CouldNotStart;
    }

    UnattendedDialogs dialogs;
    vesk::setUi(&dialogs);
    TDM dm;
    DM = &dm;
    int rc = AllSent;
    try {
        prepare(dm, parser);
    } catch (const std::exception& e) {
        say(stderr, vesk::messageOf(e));
        rc = CouldNotStart;
    }
    if (rc == AllSent) {
        LogView view;
        vesk::AutoSendRun run(view);
        try {
            run.StartSendVESK();
        } catch (const std::exception& e) {
            say(stderr, vesk::messageOf(e));
            ++view.failed;
        }
        rc = view.failed > 0 ? SomeFailed : AllSent;
    }
    DM = nullptr;
    ClearLoginState();
    return rc;
}
