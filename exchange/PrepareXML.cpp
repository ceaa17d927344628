/*
 * Completes a stored register request in place before it is signed. PrepareRequest drops the To
 * addressing, programVersion, pluggableAttributes and trialMode, adds an orgSignature element when
 * absent, writes or removes the replace link, and sets messageId, system and clientEntityId. It
 * then fills each personalSignature from the signer rows. PrepareXML gathers these values through
 * RequestValuesOf: signer rows and the previous register number come from the database, and the
 * identifiers come from the build and the login. A missing section comes back as a message text,
 * and by then the request may already be partly changed.
 */
#include "exchange/PrepareXML.h"

#include "core/DM1.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "core/fb/Fb.h"
#include "exchange/Register.h"
#include "exchange/Soap.h"
#include "exchange/crc32.h"

using namespace vesk;

namespace {

// `path` names the nested elements separated by backslashes, so the message shows the whole route
// to the missing section.
QString missing(const char* path) {
    return QStringLiteral("В запросе не найден раздел %1!").arg(QLatin1String(path));
}

// SelectNode returns the first remaining To each time, so the loop removes every To child the
// header carries, not just one.
void removeAddressing(xmlNodePtr header) {
    while (xmlNodePtr to = SelectNode(header, QStringLiteral("To")))
        deleteNode(to);
}

// Inserts only when absent, so completing the same request twice still leaves one orgSignature;
// its data is written after signing.
void ensureOrgSignature(xmlNodePtr request) {
    if (SelectNode(request, QStringLiteral("orgSignature")))
        return;
    insertSerElementAfter(request, SelectNode(request, QStringLiteral("patient")), "orgSignature");
}

// The highest register number of an earlier registration of the same document, or empty.
QString previousRegisterNumber(const Document& d) {
    // Only the first row of the descending order is used. An empty result gives an empty text,
    // which writeReplace takes as no earlier registration.
    fb::Query q(DM->Database, DM->Transaction);
    q.setSql(
        QStringLiteral("SELECT EMDRID FROM EMD WHERE EMDRID is not null and documentNumber=:DOCUMENTNUMBER "
                       "and organization=:ORGANIZATION and kind=:KIND\norder by EMDRID desc"));
    q.setParam(QStringLiteral("DOCUMENTNUMBER"), d.number);
    q.setParam(QStringLiteral("ORGANIZATION"), d.organization);
    q.setParam(QStringLiteral("KIND"), d.kind);
    q.open();
    return q.isEmpty() ? QString() : q.field(QStringLiteral("EMDRID")).asString();
}

// Reusing an existing child keeps a second completion from duplicating elements; a new one is
// appended under `localName`.
xmlNodePtr findOrAppend(xmlNodePtr parent, const QString& name, const char* localName) {
    if (xmlNodePtr node = SelectNode(parent, name))
        return node;
    return appendSerElement(parent, localName);
}

// "R7/3" gives root "R7" and version "3". "R7" gives root "R7" and removes any version. "R7/"
// raises, since no version number follows the slash.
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
    // This case is raised rather than returned as a message text, so the caller sees an error, not
    // a refusal.
    if (number.isEmpty())
        raise(QStringLiteral("Не удалось определить номер версии документа (%1)!").arg(previous));
    setNodeText(version, number);
}

// Walks Header, transportHeader, authInfo, clientEntityId and returns the message for the first
// missing level; an absent clientEntityId is reported, never created.
QString writeClientId(xmlNodePtr root, const QString& clientEntityId) {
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
    setNodeText(client, clientEntityId);
    return {};
}

// The first matching row wins. Its signer id must equal localId, ignoring trailing blanks, and its
// SNILS must match or be null. An unsigned row has no text, so it yields empty bytes, just as no
// match does.
QByteArray personalSignature(const QList<SignerRow>& signs, const QString& localId, const QString& snils) {
    for (const SignerRow& row : signs)
        if (SameStoredText(row.signerId, localId) && (!row.signerSs || SameStoredText(*row.signerSs, snils)))
            return row.text;
    return {};
}

} // namespace

namespace vesk {

// "Ivanov  " equals "Ivanov", but leading blanks still count and only spaces are chopped, not
// tabs.
bool SameStoredText(const QString& stored, const QString& wanted) {
    auto bare = [](QString t) {
        while (t.endsWith(QLatin1Char(' ')))
            t.chop(1);
        return t;
    };
    return bare(stored) == bare(wanted);
}

// The checksum is taken over the raw signature bytes, not over their Base64 text.
void writeSignature(xmlNodePtr signature, const QByteArray& bytes) {
    setNodeText(findOrAppend(signature, QStringLiteral("data"), "data"),
                QString::fromLatin1(bytes.toBase64()));
    setNodeText(findOrAppend(signature, QStringLiteral("checksum"), "checksum"), checksumText(bytes));
}

} // namespace vesk

namespace {

// The checks go in order: signer, a non-empty snils, localId, a matching signed row, then the
// signature element. The first failure is the message returned.
QString writePersonalSignature(xmlNodePtr ps, const QList<SignerRow>& signs) {
    xmlNodePtr signer = SelectNode(ps, QStringLiteral("signer"));
    if (!signer)
        return missing("Body\\registerDocumentRequest\\personalSignature\\signer");
    xmlNodePtr snils = SelectNode(signer, QStringLiteral("snils"));
    if (!snils || nodeText(snils).isEmpty())
        return missing("Body\\registerDocumentRequest\\personalSignature\\signer\\snils");
    xmlNodePtr localId = SelectNode(signer, QStringLiteral("localId"));
    if (!localId)
        return missing("Body\\registerDocumentRequest\\personalSignature\\signer\\localId");
    const QByteArray sign = personalSignature(signs, nodeText(localId), nodeText(snils));
    if (sign.isEmpty())
        return QStringLiteral("Этот документ завизировали не все сотрудники!");
    xmlNodePtr signature = SelectNode(ps, QStringLiteral("signature"));
    if (!signature)
        return missing("Body\\registerDocumentRequest\\personalSignature\\signature");
    writeSignature(signature, sign);
    return {};
}

} // namespace

namespace {

// QString::contains is true for an empty host, so the isEmpty test keeps an unset second-node host
// from always choosing the secondary id.
QString systemId() {
    const QString host = reg::secondNodeHost();
    return !host.isEmpty() && vesk::login().pKEMBRAAdress.contains(host) ? reg::secondarySystemId()
                                                                         : reg::primarySystemId();
}

// The document's signer rows; signatures are read only when `completeOnly` finds none unsigned.
std::optional<QList<SignerRow>> signerRows(const QString& emdId, bool completeOnly) {
    fb::Query q(DM->Database, DM->Transaction);
    q.setSql(QStringLiteral("select SIGNER_ID, SIGNER_SS, TS_SIGN, TEXT from signs where EMDID=:EMDID"));
    q.setParam(QStringLiteral("EMDID"), emdId);
    q.open();
    // With completeOnly, a single row with TS_SIGN null returns nullopt before any row is
    // collected.
    if (completeOnly)
        for (int row = 0; row < q.recordCount(); ++row) {
            q.setRecNo(row);
            if (q.field(QStringLiteral("TS_SIGN")).isNull())
                return std::nullopt;
        }
    QList<SignerRow> rows;
    // A second pass builds the rows. isSigned records whether TS_SIGN was set, and a null
    // SIGNER_SS becomes nullopt.
    for (int row = 0; row < q.recordCount(); ++row) {
        q.setRecNo(row);
        const fb::Field ss = q.field(QStringLiteral("SIGNER_SS"));
        rows.append({q.field(QStringLiteral("SIGNER_ID")).asString(),
                     ss.isNull() ? std::nullopt : std::optional<QString>(ss.asString()),
                     q.field(QStringLiteral("TEXT")).asBytes(),
                     !q.field(QStringLiteral("TS_SIGN")).isNull()});
    }
    return rows;
}

} // namespace

// With completeOnly false, signerRows never returns nullopt, so the dereference always has a list.
QString PrepareXML(const Document& d, xmlDocPtr request) {
    return PrepareXML(d, request, *signerRows(d.id, false));
}

// The previous register number is read here by its own query, unlike Document::previousNumber,
// which comes with the document read.
QString PrepareXML(const Document& d, xmlDocPtr request, const QList<SignerRow>& signs) {
    return PrepareRequest(request, RequestValuesOf(d.id, previousRegisterNumber(d), signs));
}

// Only emdId, previousNumber and signs come from the caller; systemId depends on the login's
// address.
RequestValues vesk::RequestValuesOf(const QString& emdId, const QString& previousNumber,
                                    const QList<SignerRow>& signs) {
    return {emdId, previousNumber, systemId(), reg::clientEntityId(), signs};
}

// Nothing when any signer row still lacks TS_SIGN.
std::optional<QList<SignerRow>> vesk::CompletedSignatures(const QString& emdId) {
    return signerRows(emdId, true);
}

namespace vesk {

// Header is checked before Body. CheckFaultAndGetBody raises on a Fault or a missing Body, and the
// deletions before the messageId check mean a later failure leaves the request changed.
QString PrepareRequest(xmlDocPtr request, const RequestValues& values) {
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
    writeReplace(rdr, values.previousNumber);

    xmlNodePtr messageId = SelectNode(rdr, QStringLiteral("messageId"));
    if (!messageId)
        return missing("Body\\registerDocumentRequest\\messageId");
    setNodeText(messageId, values.emdId);
    xmlNodePtr system = SelectNode(rdr, QStringLiteral("system"));
    if (!system)
        return missing("Body\\registerDocumentRequest\\system");
    setNodeText(system, values.systemId);
    if (QString error = writeClientId(root, values.clientEntityId); !error.isEmpty())
        return error;
    // The trial flag itself goes, wherever it stands among the transport header's children.
    deleteNode(
        SelectNode(SelectNode(header, QStringLiteral("emdrTransportHeader")), QStringLiteral("trialMode")));

    // Every personalSignature child of registerDocumentRequest is completed; the first one that
    // fails stops the loop and returns its message.
    for (xmlNodePtr c = rdr->children; c; c = c->next)
        if (hasLocalName(c, QStringLiteral("personalSignature")))
            if (QString error = writePersonalSignature(c, values.signs); !error.isEmpty())
                return error;
    return {};
}

} // namespace vesk
