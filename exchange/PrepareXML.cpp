#include "exchange/PrepareXML.h"

#include "core/DM1.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "exchange/Register.h"
#include "exchange/Soap.h"
#include "exchange/crc32.h"

using namespace vesk;

namespace {

QString missing(const char* path) {
    return QStringLiteral("В запросе не найден раздел %1!").arg(QLatin1String(path));
}

void removeAddressing(xmlNodePtr header) {
    while (xmlNodePtr to = SelectNode(header, QStringLiteral("To")))
        deleteNode(to);
}

void ensureOrgSignature(xmlNodePtr request) {
    if (SelectNode(request, QStringLiteral("orgSignature")))
        return;
    insertSerElementAfter(request, SelectNode(request, QStringLiteral("patient")), "orgSignature");
}

// The highest register number of an earlier registration of the same document, or empty.
QString previousRegisterNumber(fb::Query& emd) {
    fb::Query q(DM->Database, DM->Transaction);
    q.setSql(
        QStringLiteral("SELECT EMDRID FROM EMD WHERE EMDRID is not null and documentNumber=:DOCUMENTNUMBER "
                       "and organization=:ORGANIZATION and kind=:KIND\norder by EMDRID desc"));
    for (const char* name : {"DOCUMENTNUMBER", "ORGANIZATION", "KIND"})
        q.setParam(QLatin1String(name), emd.field(QLatin1String(name)).asString());
    q.open();
    return q.isEmpty() ? QString() : q.field(QStringLiteral("EMDRID")).asString();
}

xmlNodePtr findOrAppend(xmlNodePtr parent, const QString& name, const char* localName) {
    if (xmlNodePtr node = SelectNode(parent, name))
        return node;
    return appendSerElement(parent, localName);
}

void writeReplace(xmlNodePtr request, const QString& previous) {
    xmlNodePtr replace = SelectNode(request, QStringLiteral("replace"));
    if (previous.isEmpty()) {
        // A replace element of another namespace belongs to the producing system; leave it.
        if (replace)
            deleteNode(serviceChild(request, "replace"));
        return;
    }
    if (!replace)
        replace = appendSerElement(request, "replace");
    const qsizetype slash = previous.indexOf(QLatin1Char('/'));
    setNodeText(findOrAppend(replace, QStringLiteral("root"), "root"),
                slash < 0 ? previous : previous.left(slash));
    if (slash < 0) {
        if (SelectNode(replace, QStringLiteral("version")))
            deleteNode(serviceChild(replace, "version"));
        return;
    }
    xmlNodePtr version = findOrAppend(replace, QStringLiteral("version"), "version");
    const QString number = previous.mid(slash + 1);
    if (number.isEmpty())
        raise(QStringLiteral("Не удалось определить номер версии документа (%1)!").arg(previous));
    setNodeText(version, number);
}

QString systemId() {
    const QString host = reg::secondNodeHost();
    return !host.isEmpty() && vesk::login().pKEMBRAAdress.contains(host) ? reg::secondarySystemId()
                                                                         : reg::primarySystemId();
}

QString writeClientId(xmlNodePtr root) {
    xmlNodePtr header = SelectNode(root, QStringLiteral("Header"));
    if (!header)
        return missing("Header");
    xmlNodePtr transport = SelectNode(header, QStringLiteral("transportHeader"));
    if (!transport)
        return missing("Header\\transportHeader");
    xmlNodePtr auth = SelectNode(transport, QStringLiteral("authInfo"));
    if (!auth)
        return missing("Header\\transportHeader\\authInfo");
    xmlNodePtr client = SelectNode(auth, QStringLiteral("clientEntityId"));
    if (!client)
        return missing("Header\\transportHeader\\authInfo\\clientEntityId");
    setNodeText(client, reg::clientEntityId());
    return {};
}

QByteArray personalSignature(const QString& emdId, const QString& localId, const QString& snils) {
    fb::Query q(DM->Database, DM->Transaction);
    q.setSql(QStringLiteral("select TEXT from signs where EMDID=:EMDID and signer_id=:SIGNER_ID "
                            "and (SIGNER_SS is null or SIGNER_SS=:SIGNER_SS)"));
    q.setParam(QStringLiteral("EMDID"), emdId);
    q.setParam(QStringLiteral("SIGNER_ID"), localId);
    q.setParam(QStringLiteral("SIGNER_SS"), snils);
    q.open();
    return q.isEmpty() ? QByteArray() : q.field(QStringLiteral("TEXT")).asBytes();
}

} // namespace

namespace vesk {

void writeSignature(xmlNodePtr signature, const QByteArray& bytes) {
    setNodeText(findOrAppend(signature, QStringLiteral("data"), "data"),
                QString::fromLatin1(bytes.toBase64()));
    setNodeText(findOrAppend(signature, QStringLiteral("checksum"), "checksum"), checksumText(bytes));
}

} // namespace vesk

namespace {

QString writePersonalSignature(xmlNodePtr ps, const QString& emdId) {
    xmlNodePtr signer = SelectNode(ps, QStringLiteral("signer"));
    if (!signer)
        return missing("Body\\registerDocumentRequest\\personalSignature\\signer");
    xmlNodePtr snils = SelectNode(signer, QStringLiteral("snils"));
    if (!snils || nodeText(snils).isEmpty())
        return missing("Body\\registerDocumentRequest\\personalSignature\\signer\\snils");
    xmlNodePtr localId = SelectNode(signer, QStringLiteral("localId"));
    if (!localId)
        return missing("Body\\registerDocumentRequest\\personalSignature\\signer\\localId");
    const QByteArray sign = personalSignature(emdId, nodeText(localId), nodeText(snils));
    if (sign.isEmpty())
        return QStringLiteral("Этот документ завизировали не все сотрудники!");
    xmlNodePtr signature = SelectNode(ps, QStringLiteral("signature"));
    if (!signature)
        return missing("Body\\registerDocumentRequest\\personalSignature\\signature");
    writeSignature(signature, sign);
    return {};
}

} // namespace

QString PrepareXML(fb::Query& emd, xmlDocPtr request) {
    xmlNodePtr root = request ? xmlDocGetRootElement(request) : nullptr;
    xmlNodePtr header = SelectNode(root, QStringLiteral("Header"));
    if (!header)
        return QStringLiteral("В запросе не найден вложенный раздел Header!");
    removeAddressing(header);
    xmlNodePtr rdr = SelectNode(CheckFaultAndGetBody(root), QStringLiteral("registerDocumentRequest"));
    if (!rdr)
        return QStringLiteral("В запросе не найден вложенный в Body раздел registerDocumentRequest!");
    ensureOrgSignature(rdr);
    deleteNode(SelectNode(rdr, QStringLiteral("pluggableAttributes")));
    deleteNode(SelectNode(header, QStringLiteral("programVersion")));
    writeReplace(rdr, previousRegisterNumber(emd));

    const QString emdId = emd.field(QStringLiteral("ID")).asString();
    xmlNodePtr messageId = SelectNode(rdr, QStringLiteral("messageId"));
    if (!messageId)
        return missing("Body\\registerDocumentRequest\\messageId");
    setNodeText(messageId, emdId);
    xmlNodePtr system = SelectNode(rdr, QStringLiteral("system"));
    if (!system)
        return missing("Body\\registerDocumentRequest\\system");
    setNodeText(system, systemId());
    if (QString error = writeClientId(root); !error.isEmpty())
        return error;
    // The trial flag itself goes, wherever it stands among the transport header's children.
    deleteNode(
        SelectNode(SelectNode(header, QStringLiteral("emdrTransportHeader")), QStringLiteral("trialMode")));

    for (xmlNodePtr c = rdr->children; c; c = c->next)
        if (hasLocalName(c, QStringLiteral("personalSignature")))
            if (QString error = writePersonalSignature(c, emdId); !error.isEmpty())
                return error;
    return {};
}
