#include "tools/demo/DemoSigning.h"
#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "exchange/SendToVESK.h"
#include "users/Login.h"
#include "workspace/SignCommands.h"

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

struct Pending {
    QString id;
    bool organisationSigned = false;
    QStringList signers; // SIGNS.SIGNER_ID of the rows that stand as signed
};

// The demo users who sign, by their code in the producing system, with their passwords.
const struct {
    const char *localId, *name, *password;
} Signers[] = {{"D01", "IVANOVA", "123"}, {"D02", "PETROV", "123"}};

QList<Pending> pendingDocuments(TDM& dm) {
    fb::Query q(dm.Database, dm.Transaction);
    q.setSql("select s.EMDID, s.SIGNER_ID, e.TS_MO_SIGN from SIGNS s join EMD e on e.ID = s.EMDID "
             "where e.TS_SEND is null and s.TEXT is not null order by s.EMDID, s.SIGNER_ID");
    q.open();
    QList<Pending> pending;
    for (int row = 0; row < q.recordCount(); ++row) {
        const QString id = q.at(row, 0).asString();
        if (pending.isEmpty() || pending.last().id != id)
            pending.append({id, !q.at(row, 2).isNull(), {}});
        pending.last().signers << q.at(row, 1).asString();
    }
    return pending;
}

void exec(TDM& dm, const QString& sql, const QString& id) {
    fb::Statement st(dm.Database, dm.Transaction);
    st.setSql(sql);
    st.setParam("ID", id);
    st.execute();
}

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
    const QString refusal = SendToVESK(qEmd);
    if (!refusal.isEmpty())
        vesk::raise(refusal);
}

} // namespace

void signForReal(const QString& path, const Sources& sources, const QString& pin) {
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
    for (const Pending& doc : pendingDocuments(dm)) {
        exec(dm, "update SIGNS set TS_SIGN = null, TEXT = null where EMDID = :ID", doc.id);
        exec(dm, "update EMD set TS_PERS_SIGN = null, TS_MO_SIGN = null where ID = :ID", doc.id);
        dm.Transaction.commitRetaining();
        for (const QString& signer : doc.signers)
            signAs(dm, doc.id, signer, pin);
        if (doc.organisationSigned)
            sendAsOrganisation(dm, doc.id, pin);
    }
    dm.Transaction.commitRetaining();
}

} // namespace demo
