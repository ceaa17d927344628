#include "exchange/SendToVESK.h"

#include "core/DM1.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "exchange/PrepareXML.h"
#include "exchange/Soap.h"
#include "signature/Signer.h"

using namespace vesk;

namespace {

// A document that another workstation holds fails here at once, before a signature is made for
// nothing. The lock is given back straight away: the sending service may still post the
// document while the PIN is typed, and the guarded update then leaves it as posted.
void probeLock(const QString& id) {
    {
        fb::Query q(DM->Database, DM->Transaction);
        q.setSql(QStringLiteral("SELECT ID FROM EMD WHERE ID=:ID WITH LOCK"));
        q.setParam(QStringLiteral("ID"), id);
        q.open();
    }
    DM->Transaction.rollbackRetaining();
}

QString alreadySent(const QString& id) {
    fb::Query q(DM->Database, DM->Transaction);
    q.setSql(QStringLiteral("SELECT TS_SEND FROM EMD WHERE ID=:ID"));
    q.setParam(QStringLiteral("ID"), id);
    q.open();
    if (q.isEmpty() || q.field(QStringLiteral("TS_SEND")).isNull())
        return {};
    return QStringLiteral("Этот документ уже был отправлен в ВЕСК %1!")
        .arg(q.field(QStringLiteral("TS_SEND")).asString());
}

bool othersHaveSigned(const QString& id) {
    fb::Query q(DM->Database, DM->Transaction);
    q.setSql(QStringLiteral(
        "select * from SIGNS where EMDID=:EMDID and TS_SIGN is null and SIGNER_ID<>:SIGNER_ID"));
    q.setParam(QStringLiteral("EMDID"), id);
    q.setParam(QStringLiteral("SIGNER_ID"), vesk::login().pSIGNER_ID);
    q.open();
    return q.isEmpty();
}

void storeRequest(const QString& id, const QByteArray& xml) {
    DM->stWork.setSql(QStringLiteral("update EMD set XML=:XML, ts_mo_sign=current_timestamp "
                                     "where TS_SEND is null and id=:ID"));
    DM->stWork.params().clear();
    DM->stWork.setParam(QStringLiteral("XML"), xml);
    DM->stWork.setParam(QStringLiteral("ID"), id);
    DM->stWork.execute();
    DM->Transaction.commitRetaining();
}

QString send(fb::Query& emd) {
    const QString id = emd.field(QStringLiteral("ID")).asString();
    probeLock(id);
    if (QString sent = alreadySent(id); !sent.isEmpty())
        return sent;
    if (!othersHaveSigned(id))
        return QStringLiteral("Этот документ завизировали не все сотрудники!");
    XmlDocument request = XmlDocument::parse(emd.field(QStringLiteral("XML")).asBytes());
    if (QString error = PrepareXML(emd, request.doc()); !error.isEmpty())
        return error;
    const QByteArray signature = signWithCredential(
        emd.field(QStringLiteral("TEXT")).asBytes(), LoginIdentity(SignatureKind::Organisation),
        vesk::login().pSERT_Password, emd.field(QStringLiteral("DOCUMENTNUMBER")).asString());
    if (signature.isEmpty())
        return QStringLiteral("Подпись не произведена!");
    xmlNodePtr rdr = SelectNode(CheckFaultAndGetBody(request.documentElement()),
                                QStringLiteral("registerDocumentRequest"));
    writeSignature(SelectNode(rdr, QStringLiteral("orgSignature")), signature);
    storeRequest(id, request.toUtf8());
    return {};
}

} // namespace

QString SendToVESK(fb::Query& emd) {
    try {
        return send(emd);
    } catch (const fb::Error& e) {
        DM->Transaction.rollbackRetainingQuietly();
        // No further document can go either: the program ends as on any lost connection.
        if (e.lostConnection())
            throw;
        return messageOf(e);
    } catch (const std::exception& e) {
        DM->Transaction.rollbackRetainingQuietly();
        return messageOf(e);
    }
}
