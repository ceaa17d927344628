#include "exchange/SendToVESK.h"

#include "core/DM1.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "core/RulesCheck.h"
#include "core/StepTimes.h"
#include "exchange/DocumentRead.h"
#include "exchange/PrepareXML.h"
#include "exchange/Soap.h"
#include "signature/Signer.h"

#include <optional>

using namespace vesk;

namespace {

// Another employee whose signature is still missing. The current user's own missing signature
// does not stop the document here; the request's completion may still stop it.
bool othersHaveSigned(const Document& d) {
    for (const SignerRow& row : d.signs)
        if (!row.isSigned && !SameStoredText(row.signerId, vesk::login().pSIGNER_ID))
            return false;
    return true;
}

void storeRequest(const QString& id, const QByteArray& xml) {
    const StepTimer step(Step::Database);
    fb::Statement st(DM->Database, DM->Transaction);
    st.setSql(QStringLiteral("update EMD set XML=:XML, ts_mo_sign=current_timestamp "
                             "where TS_SEND is null and id=:ID"));
    st.setParam(QStringLiteral("XML"), xml);
    st.setParam(QStringLiteral("ID"), id);
    st.run();
    DM->Transaction.commitRetaining();
}

SendResult refused(const QString& reason) {
    return {SendOutcome::Refused, reason};
}

SendResult send(const Document& named) {
    // A document that another workstation holds fails here at once, before a signature is made
    // for nothing. The lock is given back straight away: the sending service may still post the
    // document while the PIN is typed, and the guarded update then leaves it as posted.
    const Document d = [&] {
        const StepTimer step(Step::Database);
        Document read = ReadDocument(named, true);
        DM->Transaction.rollbackRetaining();
        return read;
    }();
    // A document deleted meanwhile has nothing left to sign, as a posted one has nothing left to
    // change; it is not sent either.
    if (!d.found)
        return {SendOutcome::Deleted, {}};
    if (!d.sentAt.isEmpty())
        return refused(QStringLiteral("Этот документ уже был отправлен в ВЕСК %1!").arg(d.sentAt));
    if (!othersHaveSigned(d))
        return refused(QStringLiteral("Этот документ завизировали не все сотрудники!"));
    // The organisation signature is the last before the register, which would refuse it.
    if (const RulesVerdict rules = Rules().check(d.kind, d.text); rules.refused()) {
        LogRulesRefusal(d.number, rules);
        return refused(RulesRefusal(rules));
    }
    std::optional<StepTimer> step(std::in_place, Step::Request);
    XmlDocument request = XmlDocument::parse(d.request);
    if (QString error = PrepareRequest(request.doc(), RequestValuesOf(d.id, d.previousNumber, d.signs));
        !error.isEmpty())
        return refused(error);
    step.reset();
    const QByteArray signature = signWithCredential(d.text, LoginIdentity(SignatureKind::Organisation),
                                                    vesk::login().pSERT_Password, d.number);
    if (signature.isEmpty())
        return refused(QStringLiteral("Подпись не произведена!"));
    step.emplace(Step::Request);
    xmlNodePtr rdr = SelectNode(CheckFaultAndGetBody(request.documentElement()),
                                QStringLiteral("registerDocumentRequest"));
    writeSignature(SelectNode(rdr, QStringLiteral("orgSignature")), signature);
    const QByteArray xml = request.toUtf8();
    step.reset();
    storeRequest(d.id, xml);
    return {SendOutcome::Sent, {}};
}

} // namespace

SendResult vesk::SendDocument(const Document& d) {
    try {
        return send(d);
    } catch (const fb::Error& e) {
        DM->Transaction.rollbackRetainingQuietly();
        // No further document can go either: the program ends as on any lost connection.
        if (e.lostConnection())
            throw;
        return refused(messageOf(e));
    } catch (const std::exception& e) {
        DM->Transaction.rollbackRetainingQuietly();
        return refused(messageOf(e));
    }
}

QString SendToVESK(const Document& d) {
    return SendDocument(d).reason;
}
