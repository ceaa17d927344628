#include "tools/demo/DemoSigning.h"
#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "exchange/SendToVESK.h"
#include "tools/simulator/Gost.h"
#include "tools/simulator/Simulator.h"
#include "users/Login.h"
#include "workspace/SignCommands.h"

#include <functional>

namespace demo {

namespace {

// Nobody watches the demo being built: questions are confirmed and the PIN is typed in.
class PinDialogs : public vesk::Dialogs {
public:
    explicit PinDialogs(QString pin) : pin_(std::move(pin)) { vesk::setUi(this); }
    ~PinDialogs() override { vesk::setUi(nullptr); }
    bool message(const QString&, const QString&, vesk::Icon, vesk::Buttons) override { return true; }
    std::optional<QString> inputText(const QString&, const QString&, const QString&, bool) override {
        return pin_;
    }
    QString chooseOpenFile(const QString&, const QString&, const QString&) override { return {}; }
    QString chooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
    void setBusy(bool) override {}
    bool openWithDefaultProgram(const QString&) override { return false; }

private:
    QString pin_;
};

// The demo users who sign, by their code in the producing system, with their passwords.
const struct {
    const char *localId, *name, *password;
} Signers[] = {{"D01", "IVANOVA", "123"}, {"D02", "PETROV", "123"}};

void signAs(TDM& dm, const QString& id, const QString& localId, const QString& pin) {
    for (const auto& s : Signers) {
        if (localId != QLatin1String(s.localId))
            continue;
        LoginOK(s.name, s.password, 0);
        vesk::login().pSERT_Password = pin;
        fb::Query qEmd(dm.Database, dm.Transaction), qSigns(dm.Database, dm.Transaction);
        qEmd.setSql("select * from EMD where ID = :ID");
        qEmd.setParam("ID", id);
        qEmd.open();
        qSigns.setSql("select * from SIGNS where EMDID = :ID");
        qSigns.setParam("ID", id);
        qSigns.open();
        qSigns.locate("SIGNER_ID", localId);
        SignRecord(qEmd, qSigns);
    }
}

void sendAsOrganisation(TDM& dm, const QString& id, const QString& pin) {
    LoginOK("GLAVVRACH", "glav", 0);
    vesk::login().pSERT_Password = pin;
    fb::Query qEmd(dm.Database, dm.Transaction);
    qEmd.setSql("select * from EMD where ID = :ID");
    qEmd.setParam("ID", id);
    qEmd.open();
    const QString refusal = SendToVESK(vesk::CurrentDocument(qEmd));
    if (!refusal.isEmpty())
        vesk::raise(refusal);
}

// Documents of the plan whose state passes the test.
QList<Planned> where(const Plan& plan, const std::function<bool(const Planned&)>& test) {
    QList<Planned> out;
    for (const Planned& p : plan)
        if (test(p))
            out << p;
    return out;
}

bool vimisReported(const Planned& p) {
    return p.state == State::Vimis || (p.state == State::VimisOnly && p.n % 2 == 0);
}

} // namespace

void walkTheRoad(const QString& path, const Sources& sources, const QString& pin, const Plan& plan) {
    PinDialogs dialogs(pin);
    TDM dm;
    DM = &dm;
    struct Reset {
        ~Reset() {
            DM = nullptr;
            ClearLoginState();
        }
    } reset;
    dm.Database.setDatabaseName(path);
    dm.Database.setUserName(sources.user);
    dm.Database.setPassword(sources.password);
    dm.Database.connect();
    dm.Transaction.start();
    vesk::login().pORGANIZATION_ID = "ORG1";

    // The employees' signatures: the first signer's on every document past "Unsigned", the
    // second one's on those that stand as fully signed or further.
    for (const Planned& p : where(plan, [](const Planned& p) { return p.state != State::Unsigned; })) {
        signAs(dm, p.id, "D01", pin);
        if (p.state != State::HalfSigned && p.signers > 1)
            signAs(dm, p.id, "D02", pin);
    }

    // The organisation signature hands a group over, and one pass of the sending service takes
    // exactly that group where it is to stand.
    simulator::loadGostEngine();
    auto handOver = [&](const std::function<bool(const Planned&)>& test, const simulator::Options& options,
                        bool post = true) {
        for (const Planned& p : where(plan, test))
            sendAsOrganisation(dm, p.id, pin);
        if (post)
            simulator::Simulator(dm.Database, options, [](const QString&) {}).pass();
    };
    // VIMIS first, one status at a time, before any other document is registered.
    QStringList statuses;
    for (const Planned& p : where(plan, vimisReported))
        if (!statuses.contains(vimisStatus(p.n)))
            statuses << vimisStatus(p.n);
    for (const QString& status : statuses) {
        simulator::Options vimis;
        vimis.vimisStatus = status;
        handOver([&](const Planned& p) { return vimisReported(p) && vimisStatus(p.n) == status; }, vimis);
    }
    handOver([](const Planned& p) { return p.state == State::Registered; }, {});
    simulator::Options notices;
    notices.notices = true;
    handOver([](const Planned& p) { return p.state == State::Answered; }, notices);
    // Refusals the client can act on: a key of the wrong algorithm (the error re-signing looks for)
    // and a register briefly unavailable (cleared through the regional node), taking turns.
    QStringList refusedForTheKey;
    const QList<Planned> refused = where(plan, [](const Planned& p) { return p.state == State::Rejected; });
    for (qsizetype i = 0; i < refused.size(); i += 2)
        refusedForTheKey << refused[i].id;
    simulator::Options wrongKey, unavailable;
    wrongKey.rejectAll = true;
    unavailable.unavailableEvery = 1;
    handOver([&](const Planned& p) { return p.state == State::Rejected && refusedForTheKey.contains(p.id); },
             wrongKey);
    handOver([&](const Planned& p) { return p.state == State::Rejected && !refusedForTheKey.contains(p.id); },
             unavailable);
    // A document signed and sent before the organisation had its kind's rules: the register's
    // format-logic control refuses it, naming the rule.
    simulator::Options control;
    control.schemas = sources.semdFolder;
    handOver([](const Planned& p) { return p.state == State::RuleBroken; }, control);
    simulator::Options later;
    later.answerLater = true;
    handOver([](const Planned& p) { return p.state == State::Posted; }, later);
    handOver([](const Planned& p) { return p.state == State::OrgSigned; }, {}, false);
    dm.Transaction.commitRetaining();
}

} // namespace demo
