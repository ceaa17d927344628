// A workstation of the client without windows, for the soak test and the workstation benchmark:
// it attaches as the client does (its configuration file), logs employees in, and presses the
// main window's commands in a loop with scripted dialogs, until its time is up or the work is
// done. Every message the client would show is caught: the expected ones (lock conflicts and
// the refusals a stale list meets) are counted, any other is listed as unexpected.
//
//   soak-workstation --config FILE --as NAME:PASSWORD:STEP[,STEP...] [--as ...] --pin PIN
//                    --seconds N [--until sent|registered] [--seed N] [--batch N]
//
// Steps: sign ("Подписать все" over part of folder 0), signone ("Подписать" on a row of it),
// send ("Отправить все" in folder 1), autosend (automatic sending, part of a run), clear
// ("Очистить ошибки" in folder 6), reset ("Сброс попыток" on an unsent row). A JSON line of
// counts goes to standard output after every step; the last one carries "finished".

#include "core/Config.h"
#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/Guard.h"
#include "core/IBErrDlg.h"
#include "core/IBErrMsg.h"
#include "core/LoginState.h"
#include "exchange/AutoSendRun.h"
#include "signature/Signer.h"
#include "users/Login.h"
#include "workspace/Folders.h"
#include "workspace/SendCommands.h"
#include "workspace/SignCommands.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRandomGenerator>
#include <QThread>
#include <cstdio>
#include <memory>

namespace {

// What the counts record.
struct Tally {
    QMap<QString, int> steps, expected, infos;
    QStringList unexpected;
    int signatures = 0, cleared = 0;

    QJsonObject json(const QString& user, bool finished) const {
        auto map = [](const QMap<QString, int>& m) {
            QJsonObject o;
            for (auto it = m.begin(); it != m.end(); ++it)
                o.insert(it.key(), it.value());
            return o;
        };
        return {{"workstation", user},
                {"steps", map(steps)},
                {"expected", map(expected)},
                {"infos", map(infos)},
                {"unexpected", QJsonArray::fromStringList(unexpected)},
                {"signatures", signatures},
                {"cleared", cleared},
                {"finished", finished}};
    }
};
Tally tally;

// The expected errors of many workstations on the same documents, by what the user reads.
QString expectedKind(const QString& text) {
    // A lock conflict as the database reports it: "Отправить все" and automatic sending pass the
    // database's own message on.
    if (text.contains(QLatin1String("update conflicts with concurrent update")) ||
        text.contains(QLatin1String("read conflicts with concurrent update")) ||
        text.contains(QLatin1String("lock conflict on no wait transaction")))
        return QStringLiteral("lock conflict, the database's message while sending");
    // Lists that went stale while the sending service posted the document.
    if (text.startsWith(QStringLiteral("Этот документ уже был отправлен в ВЕСК ")))
        return QStringLiteral("already sent");
    if (text.startsWith(
            QStringLiteral("Сбросить попытки нельзя, так как этот документ уже отправлен в ВЕСК ")))
        return QStringLiteral("reset of a sent document");
    return {};
}

void seen(const QString& text) {
    const QString kind = expectedKind(text);
    if (kind.isEmpty())
        tally.unexpected << text;
    else
        ++tally.expected[kind];
}

// The boxes: information is counted, errors are classified, the token asks for its PIN.
class ScriptedDialogs : public vesk::Dialogs {
public:
    explicit ScriptedDialogs(QString pin) : pin_(std::move(pin)) {}
    std::function<void()> onProcessEvents;
    bool message(const QString& text, const QString& caption, vesk::Icon icon, vesk::Buttons) override {
        if (icon == vesk::Icon::Information)
            ++tally.infos[text.section(QLatin1Char(':'), 0, 0)];
        else if (caption == QStringLiteral("Ошибка"))
            seen(text);
        else
            tally.unexpected << caption + QStringLiteral(": ") + text;
        return true;
    }
    std::optional<QString> inputText(const QString&, const QString&, const QString&, bool) override {
        return pin_;
    }
    QString chooseOpenFile(const QString&, const QString&, const QString&) override { return {}; }
    QString chooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
    void setBusy(bool) override {}
    void processEvents() override {
        if (onProcessEvents)
            onProcessEvents();
    }
    bool openWithDefaultProgram(const QString&) override { return false; }

private:
    QString pin_;
};

// The database error dialog: a lock conflict must read as its message of the table.
class ErrorDialog : public vesk::IBErrView {
public:
    void showIBError(const QString& text, int code, const QString& messageText) override {
        const bool lock = code == fb::Deadlock || code == fb::LockConflict;
        if (lock && text == GetErrorName(code) && !text.isEmpty())
            ++tally.expected[QStringLiteral("lock conflict, error dialog: ") + text];
        else
            tally.unexpected << QStringLiteral("%1 (%2): %3").arg(text).arg(code).arg(messageText);
    }
};

class QuietView : public vesk::AutoSendView {
public:
    void showState(const QString&) override {}
    void addLog(const QString& line) override {
        static const QString failed = QStringLiteral("Ошибка при отправке (");
        if (line.startsWith(failed))
            seen(line.section(QStringLiteral("): "), 1));
    }
    void showCounters(int, int, int, int) override {}
    void showProgress(int, int) override {}
    void showRunning(bool) override {}
    void disableStop() override {}
};

struct Role {
    QString name, password;
    QStringList steps;
};

class Workstation {
public:
    Workstation(QList<Role> roles, quint32 seed, qint64 milliseconds, QString until, int batch)
        : roles_(std::move(roles)), random_(seed), deadlineMs_(milliseconds), until_(std::move(until)),
          batch_(batch) {
        clock_.start();
    }

    void run() {
        for (int round = 0; !over(); ++round) {
            const Role& role = roles_[round % roles_.size()];
            if (vesk::login().pUser != role.name) {
                LoginOK(role.name, role.password, 0);
                vesk::login().pUser = role.name;
                LoadNodeAddress();
            }
            const QString step = role.steps[int(random_.bounded(quint32(role.steps.size())))];
            ++tally.steps[step];
            bool busy = false;
            vesk::guard([&] { busy = perform(step); });
            report(false);
            if (!busy)
                QThread::msleep(100 + random_.bounded(200u)); // nothing to do: let the others work
        }
        report(true);
    }

private:
    bool over() {
        if (clock_.elapsed() >= deadlineMs_)
            return true;
        if (until_.isEmpty())
            return false;
        fb::Query q(DM->Database, DM->Transaction);
        vesk::OpenStatement(
            q, vesk::Statement{}.add(until_ == QLatin1String("sent")
                                         ? QStringLiteral("select count(*) from EMD where TS_MO_SIGN is null")
                                         : QStringLiteral("select count(*) from EMD where EMDRID is null")));
        return q.field(0).asInteger() == 0;
    }
    fb::Query& folder(int n) {
        if (!qEmd_) {
            qEmd_ = std::make_unique<fb::Query>(DM->Database, DM->Transaction);
            qSigns_ = std::make_unique<fb::Query>(DM->Database, DM->Transaction);
        }
        vesk::ApplyStatement(*qEmd_,
                             vesk::ws::FolderStatement({n, {}, {}, {}}, vesk::ws::FolderUser::current()));
        qEmd_->open();
        return *qEmd_;
    }
    // The main window's detail timer.
    void loadSigns() {
        vesk::ApplyStatement(*qSigns_,
                             vesk::ws::SignsStatement(vesk::login().pORGANIZATION_ID,
                                                      qEmd_->field(QStringLiteral("ID")).asString()));
        qSigns_->open();
    }
    int anyRow(const fb::Query& q) { return int(random_.bounded(quint32(q.recordCount()))); }
    // How many documents a step takes on before the user turns to something else.
    int budget() { return batch_ > 0 ? batch_ : 1 + int(random_.bounded(200u)); }

    // False when there was nothing to do.
    bool perform(const QString& step) {
        if (step == QLatin1String("sign") || step == QLatin1String("signone")) {
            fb::Query& q = folder(0);
            if (q.isEmpty())
                return false;
            if (step == QLatin1String("signone")) {
                q.setRecNo(anyRow(q));
                loadSigns();
                SignCurrentDocument(q, *qSigns_);
                return true;
            }
            // "Подписать все" over part of the list: the user does other work in between.
            int left = budget();
            SignAllDocuments(q, *qSigns_, [&] {
                if (left-- == 0)
                    throw vesk::Abort();
                loadSigns();
            });
            return true;
        }
        if (step == QLatin1String("send")) {
            fb::Query& q = folder(1);
            if (q.isEmpty())
                return false;
            SendAll(q);
            return true;
        }
        if (step == QLatin1String("autosend"))
            return autoSend();
        if (step == QLatin1String("clear")) {
            tally.cleared += int(ClearErrors(folder(6)));
            return true;
        }
        if (step == QLatin1String("reset")) {
            const int folders[] = {0, 1, 4};
            fb::Query& q = folder(folders[random_.bounded(3u)]);
            if (q.isEmpty())
                return false;
            // Half the time on the row the list opens on, where the others are at work too.
            q.setRecNo(random_.bounded(2u) ? 0 : anyRow(q));
            ResetTryCount(q);
            return true;
        }
        vesk::raise(QStringLiteral("unknown step ") + step);
    }
    // Part of an automatic sending run: the user presses "Отмена" after a number of attempts.
    bool autoSend() {
        auto* dialogs = static_cast<ScriptedDialogs*>(&vesk::ui());
        QuietView view;
        vesk::AutoSendRun run(view);
        int left = budget();
        dialogs->onProcessEvents = [&] {
            if ((left-- == 0 || clock_.elapsed() >= deadlineMs_) && !run.WantClose)
                run.requestStop();
        };
        run.StartSendVESK();
        dialogs->onProcessEvents = nullptr;
        return run.all() != 0;
    }
    void report(bool finished) {
        const QByteArray line =
            QJsonDocument(tally.json(QString(roles_.first().name), finished)).toJson(QJsonDocument::Compact);
        std::fprintf(stdout, "%s\n", line.constData());
        std::fflush(stdout);
    }

    QList<Role> roles_;
    QRandomGenerator random_;
    qint64 deadlineMs_;
    QString until_;
    int batch_;
    QElapsedTimer clock_;
    std::unique_ptr<fb::Query> qEmd_, qSigns_;
};

// Signatures made by this workstation, counted on their way through the signers.
void countSignatures() {
    const vesk::Signers real = vesk::signers();
    vesk::signers().storeSign = [real](const QByteArray& text, const vesk::SignerIdentity& who) {
        ++tally.signatures;
        return real.storeSign(text, who);
    };
    vesk::signers().tokenSign = [real](const QByteArray& text, const vesk::SignerIdentity& who,
                                       QString& pin) {
        ++tally.signatures;
        return real.tokenSign(text, who, pin);
    };
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VESK"));
    QCommandLineParser cli;
    cli.addOptions(
        {{"config", "the workstation's configuration file", "file"},
         {"as", "an employee and his steps: NAME:PASSWORD:STEP[,STEP...]", "role"},
         {"pin", "the token PIN typed when asked", "pin"},
         {"seconds", "how long to work", "n", "60"},
         {"until", "stop early when every document is: sent (organisation-signed) or registered", "state"},
         {"seed", "the choices' seed", "n", "1"},
         {"batch", "documents per signing or automatic sending step (default: 1 to 200 at random)", "n",
          "0"}});
    cli.process(app);

    QList<Role> roles;
    for (const QString& as : cli.values("as")) {
        const QStringList parts = as.split(QLatin1Char(':'));
        if (parts.size() != 3) {
            std::fprintf(stderr, "bad --as %s\n", qPrintable(as));
            return 2;
        }
        roles.append({parts[0], parts[1], parts[2].split(QLatin1Char(','))});
    }
    if (roles.isEmpty() || !cli.isSet("config"))
        cli.showHelp(2);

    const QFileInfo config(cli.value("config"));
    vesk::setProgramPath(config.absolutePath() + QStringLiteral("/vesk"));
    ScriptedDialogs dialogs(cli.value("pin"));
    vesk::setUi(&dialogs);
    ErrorDialog errors;
    vesk::setIBErrView(&errors);
    // A lost connection is no part of the soak: it is reported and ends the workstation.
    vesk::setProcessExit([](int code) {
        tally.unexpected << QStringLiteral("the program ended on a lost connection");
        std::fprintf(stdout, "%s\n",
                     QJsonDocument(tally.json({}, true)).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        std::_Exit(code == 0 ? 3 : code);
    });
    countSignatures();
    TDM dm;
    DM = &dm;
    try {
        vesk::useClientEngineRoot();
        dm.OpenConfiguredDatabase();
        Workstation(roles, cli.value("seed").toUInt(), cli.value("seconds").toLongLong() * 1000,
                    cli.value("until"), cli.value("batch").toInt())
            .run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", vesk::messageOf(e).toUtf8().constData());
        DM = nullptr;
        return 2;
    }
    DM = nullptr;
    ClearLoginState();
    return 0;
}
