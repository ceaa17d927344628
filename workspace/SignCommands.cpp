#include "workspace/SignCommands.h"

#include "core/Clock.h"
#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "core/StepTimes.h"
#include "exchange/DocumentRead.h"
#include "exchange/PrepareXML.h"
#include "exchange/Soap.h"
#include "signature/CertChecks.h"
#include "signature/Crypt.h"
#include "signature/Signer.h"
#include "workspace/Folders.h"
#include "workspace/SchemaCheck.h"

#include <QHash>

#include <optional>

using namespace vesk;

namespace vesk {

void CheckSystemDate() {
    if (today() < QDate(2022, 5, 1))
        raise(QStringLiteral("Неправильная системная дата на этом компьютере!"));
}

} // namespace vesk

namespace {

const QString notStored =
    QStringLiteral("Подпись не сохранена: ваша строка подписи этого документа уже подписана "
                   "или удалена на другом рабочем месте. Обновите список.");

// The document as signing it takes it: read once, with what completing its request takes, and its
// signature row before signing, since the detail timer may reload qSigns while the PIN prompt is
// open.
struct ToSign {
    Document doc;
    QString emdId; // of the employee's own signature row
};

// A row of the employee's own, as the update of his signature finds it.
bool ownRow(const SignerRow& row) {
    const vesk::LoginState& l = vesk::login();
    return SameStoredText(row.signerId, l.pSIGNER_ID) &&
           (l.pSIGNER_SS.isEmpty() || !row.signerSs || SameStoredText(*row.signerSs, l.pSIGNER_SS));
}

// The completed request when this signature leaves nobody to sign, as far as the document was
// read: made now, so that it is stored with the signature in one statement, which stores it only
// when the signed rows and the earlier registration are still as read. Nothing when somebody else
// has still to sign or the request cannot be completed; the signature then goes alone, and the
// completion is left to the check after it.
std::optional<QByteArray> completedRequest(const Document& d, const QByteArray& signature, int& ownRows) {
    const StepTimer step(Step::Request);
    QList<SignerRow> signs;
    ownRows = 0;
    for (SignerRow row : d.signs) {
        if (!row.isSigned) {
            if (!ownRow(row))
                return std::nullopt;
            row.text = signature;
            row.isSigned = true;
            ++ownRows;
        }
        signs.append(row);
    }
    try {
        XmlDocument request = XmlDocument::parse(d.request);
        if (!PrepareRequest(request.doc(), RequestValuesOf(d.id, d.previousNumber, signs)).isEmpty())
            return std::nullopt;
        return request.toUtf8();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Only a row that is still unsigned takes the signature: a list that went stale while another
// workstation signed must not overwrite that signature, and no row at all is no success. The
// signature that leaves no unsigned row completes the request, provided nothing the prepared
// request relies on changed since the read and the document has not been posted.
// %1: the signed rows' state of the document, as the read gave it. Each value taken from a column
// (the signer's code and SNILS from the user's row) has that column's type as the database
// declares it.
const QString storeSql = QStringLiteral(R"(execute block (SIGNATURE type of column SIGNS.TEXT = :SIGNATURE,
  EMDID type of column SIGNS.EMDID = :EMDID, SIGNER_ID type of column S_USER.LOCALID = :SIGNER_ID,
  SIGNER_SS type of column S_USER.SS = :SIGNER_SS, XML type of column EMD.XML = :XML,
  OWN_ROWS integer = :OWN_ROWS, SIGNED_STATE varchar(40) = :SIGNED_STATE,
  PREVIOUS type of column EMD.EMDRID = :PREVIOUS, DOC_NUMBER type of column EMD.DOCUMENTNUMBER = :DOCUMENTNUMBER,
  DOC_ORG type of column EMD.ORGANIZATION = :ORGANIZATION, DOC_KIND type of column EMD.KIND = :KIND)
returns (STORED integer, WAITING integer, COMPLETED smallint)
as
declare STATE varchar(40);
declare LAST_NUMBER type of column EMD.EMDRID;
begin
  %1 into :STATE;
  update signs set text=:SIGNATURE, ts_sign=current_timestamp where emdid=:EMDID and signer_id=:SIGNER_ID
    and TS_SIGN is null and (:SIGNER_SS is null or SIGNER_SS is null or SIGNER_SS=:SIGNER_SS);
  STORED = row_count;
  WAITING = 0;
  COMPLETED = 0;
  if (:STORED > 0) then
    select count(*) from SIGNS where TS_SIGN is null and EMDID = :EMDID into :WAITING;
  if (:STORED > 0 and :WAITING = 0 and :XML is not null and :STORED = :OWN_ROWS
      and :STATE = :SIGNED_STATE) then begin
    select first 1 EMDRID from EMD where EMDRID is not null and documentNumber = :DOC_NUMBER
      and organization = :DOC_ORG and kind = :DOC_KIND order by EMDRID desc into :LAST_NUMBER;
    if (:LAST_NUMBER is not distinct from :PREVIOUS) then begin
      update EMD set XML=:XML, TS_PERS_SIGN=current_timestamp where TS_SEND is null and id=:EMDID;
      COMPLETED = 1;
    end
  end
  suspend;
end)");

// The last personal signature completes the request; a document posted meanwhile keeps its own.
void completeRequest(const Document& d, const QList<SignerRow>& signs) {
    std::optional<StepTimer> step(std::in_place, Step::Request);
    XmlDocument request = XmlDocument::parse(d.request);
    if (const QString error = PrepareXML(d, request.doc(), signs); !error.isEmpty())
        raise(error);
    step.emplace(Step::Database);
    fb::Statement st(DM->Database, DM->Transaction);
    st.setSql(QStringLiteral("update EMD set XML=:XML, TS_PERS_SIGN=current_timestamp "
                             "where TS_SEND is null and id=:ID"));
    st.setParam(QStringLiteral("XML"), request.toUtf8());
    st.setParam(QStringLiteral("ID"), d.id);
    st.run();
}

QVariant nullWhenEmpty(const QString& text) {
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// Stores the employee's signature of the document, and completes the request when nobody else has
// still to sign.
void storeRecord(const ToSign& s, const QByteArray& signature) {
    const Document& d = s.doc;
    int ownRows = 0;
    const std::optional<QByteArray> request = completedRequest(d, signature, ownRows);
    std::optional<StepTimer> step(std::in_place, Step::Database);
    fb::Statement st(DM->Database, DM->Transaction);
    st.setSql(storeSql.arg(SignedStateSql()));
    st.setParam(QStringLiteral("SIGNATURE"), signature);
    st.setParam(QStringLiteral("EMDID"), s.emdId);
    st.setParam(QStringLiteral("SIGNER_ID"), vesk::login().pSIGNER_ID);
    st.setParam(QStringLiteral("SIGNER_SS"), nullWhenEmpty(vesk::login().pSIGNER_SS));
    st.setParam(QStringLiteral("XML"), request ? QVariant(*request) : QVariant());
    st.setParam(QStringLiteral("OWN_ROWS"), ownRows);
    st.setParam(QStringLiteral("SIGNED_STATE"), d.signedState);
    st.setParam(QStringLiteral("PREVIOUS"), nullWhenEmpty(d.previousNumber));
    st.setParam(QStringLiteral("DOCUMENTNUMBER"), d.number);
    st.setParam(QStringLiteral("ORGANIZATION"), d.organization);
    st.setParam(QStringLiteral("KIND"), d.kind);
    st.run();
    if (st.output(QStringLiteral("STORED")).toLongLong() == 0)
        raise(notStored);
    if (st.output(QStringLiteral("WAITING")).toLongLong() > 0 ||
        st.output(QStringLiteral("COMPLETED")).toInt() == 1)
        return;
    // Completed by this signature, but not as prepared: the request is completed from what the
    // database holds now.
    const std::optional<QList<SignerRow>> signs = CompletedSignatures(s.emdId);
    step.reset();
    if (signs)
        completeRequest(d, *signs);
}

void checkSignerCode() {
    if (vesk::login().pSIGNER_ID.contains(QLatin1Char(' ')))
        raise(QStringLiteral("Найден пробел в \"Коде пользователя в отправляющей ИС\" (") +
              vesk::login().pSIGNER_ID + QStringLiteral(")!"));
}

bool locateOwnRow(fb::Query& qSigns) {
    return qSigns.active() && qSigns.locate(QStringLiteral("SIGNER_ID"), vesk::login().pSIGNER_ID);
}

// The current document against its kind's schema and rules, before anyone's signature makes it
// worth sending to a register that would refuse it.
QString registerRefusal(const Document& d) {
    return vesk::ws::RegisterRefusal(d.kind, d.text, d.number);
}

// The document, read, with the employee's own signature row on which qSigns stands.
ToSign toSign(Document read, const fb::Query& qSigns) {
    if (!read.found)
        raise(notStored);
    return {std::move(read), qSigns.field(QStringLiteral("EMDID")).asString()};
}

ToSign currentToSign(const fb::Query& qEmd, const fb::Query& qSigns) {
    return toSign(ReadDocument(CurrentDocument(qEmd), false), qSigns);
}

// "Подписать все" reads the documents of the list a few at a time ahead of the run, each group in
// one statement. What completing a request relies on is checked again when the signature is
// stored, so a document that changed since it was read is still completed as it now stands.
class ReadAhead {
public:
    explicit ReadAhead(const fb::Query& list) : list_(list) {}

    // The document of the list's row, as read; a gone one is not found, and is asked for again
    // with the rows after it.
    Document take(int row) {
        Document named = DocumentAt(list_, row);
        if (!docs_.contains(named.id)) {
            const StepTimer step(Step::Database);
            docs_.clear();
            QList<Document> docs;
            for (int r = row; r < list_.recordCount() && docs.size() < DocumentsPerRead; ++r)
                docs << DocumentAt(list_, r);
            ReadDocuments(docs, false);
            for (Document& d : docs)
                if (d.found) {
                    QString key = d.id;
                    docs_.emplace(std::move(key), std::move(d));
                }
        }
        return docs_.contains(named.id) ? docs_.take(named.id) : named;
    }

private:
    const fb::Query& list_;
    QHash<QString, Document> docs_;
};

// One unit of work: committed (retaining) on success, rolled back (retaining) on any error.
void signDocument(const ToSign& s) {
    CheckSystemDate();
    try {
        const QByteArray signature = signWithCredential(s.doc.text, LoginIdentity(SignatureKind::Personal),
                                                        vesk::login().pSERT_Password, s.doc.number);
        if (signature.isEmpty())
            throw Abort();
        storeRecord(s, signature);
        const StepTimer step(Step::Database);
        DM->Transaction.commitRetaining();
    } catch (...) {
        DM->Transaction.rollbackRetainingQuietly();
        throw;
    }
}

} // namespace

void SignRecord(fb::Query& qEmd, fb::Query& qSigns) {
    signDocument(currentToSign(qEmd, qSigns));
}

void SignCurrentDocument(fb::Query& qEmd, fb::Query& qSigns) {
    requireRight(vesk::ws::AccountMaySign(vesk::login().pAccount));
    WaitCursor wait;
    checkSignerCode();
    if (!locateOwnRow(qSigns))
        raise(QStringLiteral("Вы не должны подписывать этот документ!"));
    if (!qSigns.field(QStringLiteral("TS_SIGN")).isNull())
        raise(QStringLiteral("Вы уже подписали этот документ!"));
    vesk::ws::ReportSchemaFolderProblem();
    const ToSign s = currentToSign(qEmd, qSigns);
    if (const QString refusal = registerRefusal(s.doc); !refusal.isEmpty())
        raise(refusal);
    signDocument(s);
    qEmd.close();
    qEmd.open();
}

void SignAllDocuments(fb::Query& qEmd, fb::Query& qSigns, const std::function<void()>& loadSigns) {
    requireRight(vesk::ws::AccountMaySign(vesk::login().pAccount));
    const QString currentId = qEmd.isEmpty() ? QString() : qEmd.field(QStringLiteral("ID")).asString();
    WaitCursor wait;
    vesk::ws::PassedOver passedOver(
        QStringLiteral("Не подписаны документы, не прошедшие проверку по схеме и правилам ФЛК СЭМД"));
    auto restore = [&] {
        qEmd.close();
        qEmd.open();
        if (!currentId.isEmpty())
            qEmd.locate(QStringLiteral("ID"), currentId);
        passedOver.show();
    };
    try {
        vesk::ws::ReportSchemaFolderProblem();
        // The schemas of the configuration as the command started, not read again per document.
        vesk::ws::SchemaCatalog& schemas = vesk::ws::Schemas();
        fb::KeepPrepared keep(DM->Database);
        SigningCommand command;
        ReadAhead ahead(qEmd);
        for (int row = 0; row < qEmd.recordCount(); ++row) {
            qEmd.setRecNo(row);
            {
                const StepTimer step(Step::Database);
                loadSigns();
            }
            checkSignerCode();
            if (!locateOwnRow(qSigns) || !qSigns.field(QStringLiteral("TS_SIGN")).isNull())
                continue;
            const ToSign s = toSign(ahead.take(row), qSigns);
            if (const QString refusal =
                    vesk::ws::RegisterRefusal(schemas, s.doc.kind, s.doc.text, s.doc.number);
                !refusal.isEmpty())
                passedOver.add(refusal, s.doc.number);
            else
                signDocument(s);
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
}
