#include "workspace/SignCommands.h"

#include "core/Clock.h"
#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "exchange/PrepareXML.h"
#include "exchange/Soap.h"
#include "signature/CertChecks.h"
#include "signature/Crypt.h"
#include "signature/Signer.h"
#include "workspace/SchemaCheck.h"

using namespace vesk;

namespace vesk {

void CheckSystemDate() {
    if (today() < QDate(2022, 5, 1))
        raise(QStringLiteral("Неправильная системная дата на этом компьютере!"));
}

} // namespace vesk

namespace {

// Only a row that is still unsigned takes the signature: a list that went stale while another
// workstation signed must not overwrite that signature, and no row at all is no success.
void storeSignature(const QString& emdId, const QByteArray& signature) {
    QString sql = QStringLiteral("update signs set text=:text, ts_sign=current_timestamp "
                                 "where emdid=:EMDID and signer_id=:SIGNER_ID and TS_SIGN is null");
    if (!vesk::login().pSIGNER_SS.isEmpty())
        sql += QStringLiteral(" and (SIGNER_SS is null or SIGNER_SS=:SIGNER_SS)");
    fb::Statement& st = DM->stWork;
    st.setSql(sql);
    st.params().clear();
    st.setParam(QStringLiteral("text"), signature);
    st.setParam(QStringLiteral("EMDID"), emdId);
    st.setParam(QStringLiteral("SIGNER_ID"), vesk::login().pSIGNER_ID);
    if (!vesk::login().pSIGNER_SS.isEmpty())
        st.setParam(QStringLiteral("SIGNER_SS"), vesk::login().pSIGNER_SS);
    if (st.execute() == 0)
        raise(QStringLiteral("Подпись не сохранена: ваша строка подписи этого документа уже подписана "
                             "или удалена на другом рабочем месте. Обновите список."));
}

// The last personal signature completes the request; a document posted meanwhile keeps its own.
void completeRequest(fb::Query& qEmd, const QList<SignerRow>& signs) {
    XmlDocument request = XmlDocument::parse(qEmd.field(QStringLiteral("XML")).asBytes());
    if (const QString error = PrepareXML(qEmd, request.doc(), signs); !error.isEmpty())
        raise(error);
    fb::Statement& st = DM->stWork;
    st.setSql(QStringLiteral("update EMD set XML=:XML, TS_PERS_SIGN=current_timestamp "
                             "where TS_SEND is null and id=:ID"));
    st.params().clear();
    st.setParam(QStringLiteral("XML"), request.toUtf8());
    st.setParam(QStringLiteral("ID"), qEmd.field(QStringLiteral("ID")).asString());
    st.execute();
}

// Stores the employee's signature of the document on which qEmd stands, and completes the request
// when nobody else has still to sign.
void storeRecord(fb::Query& qEmd, const QString& emdId, const QByteArray& signature) {
    storeSignature(emdId, signature);
    if (const std::optional<QList<SignerRow>> signs = CompletedSignatures(emdId))
        completeRequest(qEmd, *signs);
}

void checkSignerCode() {
    if (vesk::login().pSIGNER_ID.contains(QLatin1Char(' ')))
        raise(QStringLiteral("Найден пробел в \"Коде пользователя в отправляющей ИС\" (") +
              vesk::login().pSIGNER_ID + QStringLiteral(")!"));
}

bool locateOwnRow(fb::Query& qSigns) {
    return qSigns.active() && qSigns.locate(QStringLiteral("SIGNER_ID"), vesk::login().pSIGNER_ID);
}

// The current document against its kind's schema, before anyone's signature makes it worth
// sending to a register that would refuse it.
vesk::ws::SchemaVerdict checkSchema(const fb::Query& qEmd, const QByteArray& text) {
    return vesk::ws::Schemas().check(qEmd.field(QStringLiteral("KIND")).asString(), text);
}

// The document on which qEmd stands, as signing it takes it: its text is read once, and its
// signature row before signing, since the detail timer may reload qSigns while the PIN prompt
// is open.
struct Document {
    QString emdId; // of the employee's own signature row
    QString number;
    QByteArray text;
};

Document currentDocument(const fb::Query& qEmd, const fb::Query& qSigns) {
    return {qSigns.field(QStringLiteral("EMDID")).asString(),
            qEmd.field(QStringLiteral("DOCUMENTNUMBER")).asString(),
            qEmd.field(QStringLiteral("TEXT")).asBytes()};
}

// One unit of work: committed (retaining) on success, rolled back (retaining) on any error.
void signDocument(fb::Query& qEmd, const Document& d) {
    CheckSystemDate();
    try {
        const QByteArray signature = signWithCredential(d.text, LoginIdentity(SignatureKind::Personal),
                                                        vesk::login().pSERT_Password, d.number);
        if (signature.isEmpty())
            throw Abort();
        storeRecord(qEmd, d.emdId, signature);
        DM->Transaction.commitRetaining();
    } catch (...) {
        DM->Transaction.rollbackRetainingQuietly();
        throw;
    }
}

// The documents "Подписать все" passed over, by reason: one line per reason, so that a schema
// that cannot be loaded is named once for all the documents of its kind.
class PassedOver {
public:
    void add(const QString& reason, const QString& number) {
        for (auto& [r, numbers] : reasons_)
            if (r == reason) {
                numbers << number;
                ++count_;
                return;
            }
        reasons_.append({reason, {number}});
        ++count_;
    }

    void show() const {
        if (count_ == 0)
            return;
        constexpr int shownLines = 20;
        QStringList lines{
            QStringLiteral("Не подписаны документы, не прошедшие проверку по схеме СЭМД (%1):").arg(count_)};
        for (qsizetype i = 0; i < reasons_.size() && i < shownLines; ++i)
            lines << QStringLiteral("№ ") + reasons_[i].second.join(QStringLiteral(", № ")) +
                         QStringLiteral(": ") + reasons_[i].first;
        if (reasons_.size() > shownLines)
            lines << QStringLiteral("и еще %1.").arg(reasons_.size() - shownLines);
        vesk::ui().message(lines.join(QStringLiteral("\r\n")), QStringLiteral("Сообщение"),
                           vesk::Icon::Warning, vesk::Buttons::Ok);
    }

private:
    QList<std::pair<QString, QStringList>> reasons_;
    int count_ = 0;
};

} // namespace

void SignRecord(fb::Query& qEmd, fb::Query& qSigns) {
    signDocument(qEmd, currentDocument(qEmd, qSigns));
}

void SignCurrentDocument(fb::Query& qEmd, fb::Query& qSigns) {
    WaitCursor wait;
    checkSignerCode();
    if (!locateOwnRow(qSigns))
        raise(QStringLiteral("Вы не должны подписывать этот документ!"));
    if (!qSigns.field(QStringLiteral("TS_SIGN")).isNull())
        raise(QStringLiteral("Вы уже подписали этот документ!"));
    vesk::ws::ReportSchemaFolderProblem();
    const Document d = currentDocument(qEmd, qSigns);
    if (const vesk::ws::SchemaVerdict v = checkSchema(qEmd, d.text); v.refused())
        raise(vesk::ws::SchemaRefusal(v));
    signDocument(qEmd, d);
    qEmd.close();
    qEmd.open();
}

void SignAllDocuments(fb::Query& qEmd, fb::Query& qSigns, const std::function<void()>& loadSigns) {
    const QString currentId = qEmd.isEmpty() ? QString() : qEmd.field(QStringLiteral("ID")).asString();
    WaitCursor wait;
    PassedOver passedOver;
    auto restore = [&] {
        qEmd.close();
        qEmd.open();
        if (!currentId.isEmpty())
            qEmd.locate(QStringLiteral("ID"), currentId);
        passedOver.show();
    };
    try {
        vesk::ws::ReportSchemaFolderProblem();
        fb::KeepPrepared keep(DM->Database);
        RememberNotAfter rememberKey;
        RememberStoreKey rememberStoreKey;
        for (int row = 0; row < qEmd.recordCount(); ++row) {
            qEmd.setRecNo(row);
            loadSigns();
            checkSignerCode();
            if (!locateOwnRow(qSigns) || !qSigns.field(QStringLiteral("TS_SIGN")).isNull())
                continue;
            const Document d = currentDocument(qEmd, qSigns);
            if (const vesk::ws::SchemaVerdict v = checkSchema(qEmd, d.text); v.refused())
                passedOver.add(vesk::ws::SchemaRefusal(v), d.number);
            else
                signDocument(qEmd, d);
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
}
