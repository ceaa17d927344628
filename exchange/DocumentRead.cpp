#include "exchange/DocumentRead.h"

#include "core/DM1.h"

namespace vesk {

namespace {

// The rows of the read, by what they carry: the document (its sending time), a piece of its text
// or of its request, a signature row with the pieces of its signature after it, the earlier
// registration and the signed rows' state. Texts travel in pieces that fit a row, so that any
// length arrives with the rows and no blob has to be opened on its own.
constexpr char Document = 'E', TextPiece = 'T', XmlPiece = 'X', Sign = 'S', SignPiece = 'P', Previous = 'R',
               State = 'F';

// The documents ID1..IDn of one read; unused places stay null.
QString idList() {
    QStringList ids;
    for (int i = 1; i <= DocumentsPerRead; ++i)
        ids << QStringLiteral(":ID%1").arg(i);
    return ids.join(QStringLiteral(", "));
}

QString idParameters() {
    QStringList params;
    for (int i = 1; i <= DocumentsPerRead; ++i)
        params << QStringLiteral("ID%1 varchar(36) = :ID%1").arg(i);
    return params.join(QStringLiteral(", "));
}

// %1: the input parameters ID1..IDn, %2: the list :ID1, ..., :IDn, %3: the signed rows' state.
const QString readSql = QStringLiteral(R"(execute block (%1, LOCK_FIRST smallint = :LOCK_FIRST)
returns (WHAT char(1), NAME varchar(40), SS varchar(14), STAMP timestamp,
  PIECE varchar(16000) character set octets)
as
declare procedure PIECES (B blob sub_type binary) returns (PIECE varchar(16000) character set octets)
as
declare N integer;
declare P integer = 1;
begin
  N = coalesce(octet_length(:B), 0);
  while (:P <= :N) do begin
    PIECE = substring(:B from :P for 16000);
    P = :P + 16000;
    suspend;
  end
end
declare EMDID varchar(36);
declare DOC_NUMBER varchar(50);
declare DOC_ORG varchar(36);
declare DOC_KIND varchar(3);
declare DOC_SENT timestamp;
declare DOC_TEXT blob sub_type binary;
declare DOC_XML blob sub_type binary;
declare SIGN_TEXT blob sub_type binary;
begin
  if (:LOCK_FIRST = 1) then
    select ID from EMD where ID = :ID1 with lock into :NAME;
  for select ID, TS_SEND, TEXT, XML, DOCUMENTNUMBER, ORGANIZATION, KIND from EMD where ID in (%2)
    into :EMDID, :DOC_SENT, :DOC_TEXT, :DOC_XML, :DOC_NUMBER, :DOC_ORG, :DOC_KIND do begin
    WHAT = 'E'; NAME = :EMDID; SS = null; STAMP = :DOC_SENT; PIECE = null;
    suspend;
    NAME = null; STAMP = null;
    WHAT = 'T';
    for select PIECE from PIECES(:DOC_TEXT) into :PIECE do suspend;
    WHAT = 'X';
    for select PIECE from PIECES(:DOC_XML) into :PIECE do suspend;
    for select SIGNER_ID, SIGNER_SS, TS_SIGN, TEXT from SIGNS where EMDID = :EMDID
      into :NAME, :SS, :STAMP, :SIGN_TEXT do begin
      WHAT = 'S'; PIECE = null;
      suspend;
      WHAT = 'P';
      for select PIECE from PIECES(:SIGN_TEXT) into :PIECE do suspend;
    end
    NAME = null; SS = null; STAMP = null; PIECE = null;
    select first 1 EMDRID from EMD where EMDRID is not null and documentNumber = :DOC_NUMBER
      and organization = :DOC_ORG and kind = :DOC_KIND order by EMDRID desc into :NAME;
    WHAT = 'R';
    if (:NAME is not null) then suspend;
    WHAT = 'F';
    %3 into :NAME;
    suspend;
  end
end)");

} // namespace

QString SignedStateSql() {
    return QStringLiteral("select count(*) || '/' || coalesce(cast(max(TS_SIGN) as varchar(24)), '') "
                          "from SIGNS where EMDID = :EMDID and TS_SIGN is not null");
}

QList<StoredDocument> ReadDocuments(const QStringList& ids, bool lockFirst) {
    fb::Query q(DM->Database, DM->Transaction);
    q.setSql(readSql.arg(idParameters(), idList(), SignedStateSql()));
    for (int i = 0; i < DocumentsPerRead; ++i)
        q.setParam(QStringLiteral("ID%1").arg(i + 1), i < ids.size() ? QVariant(ids[i]) : QVariant());
    q.setParam(QStringLiteral("LOCK_FIRST"), lockFirst ? 1 : 0);
    q.open();
    QList<StoredDocument> docs;
    for (int row = 0; row < q.recordCount(); ++row) {
        const char what = q.at(row, 0).asString().at(0).toLatin1();
        const fb::Field name = q.at(row, 1), ss = q.at(row, 2), stamp = q.at(row, 3), piece = q.at(row, 4);
        if (what == Document) {
            docs.append(StoredDocument{});
            docs.last().found = true;
            docs.last().id = name.asString();
            docs.last().sentAt = stamp.asString();
            continue;
        }
        StoredDocument& d = docs.last();
        switch (what) {
        case TextPiece:
            d.text += piece.asBytes();
            break;
        case XmlPiece:
            d.xml += piece.asBytes();
            break;
        case Sign:
            d.signs.append({name.asString(),
                            ss.isNull() ? std::nullopt : std::optional<QString>(ss.asString()),
                            {},
                            !stamp.isNull()});
            break;
        case SignPiece:
            d.signs.last().text += piece.asBytes();
            break;
        case Previous:
            d.previousNumber = name.asString();
            break;
        case State:
            d.signedState = name.asString();
            break;
        default:
            break;
        }
    }
    return docs;
}

StoredDocument ReadDocument(const fb::Query& emd, bool lockFirst) {
    const QString id = emd.field(QStringLiteral("ID")).asString();
    for (const StoredDocument& d : ReadDocuments({id}, lockFirst))
        if (d.id == id)
            return d;
    StoredDocument gone;
    gone.id = id;
    return gone;
}

} // namespace vesk
