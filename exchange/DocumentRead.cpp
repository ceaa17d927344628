#include "exchange/DocumentRead.h"

#include "core/DM1.h"

#include <algorithm>

namespace vesk {

namespace {

// The rows of the read, by what they carry: the document (its sending time, earlier registration
// and signed rows' state), a piece of its text or of its request, a signature row with the first
// piece of its signature, a further piece of that signature. Texts travel in pieces that fit a
// row, so that any length arrives with the rows and no blob has to be opened on its own.
constexpr char DocumentRow = 'E', TextPiece = 'T', XmlPiece = 'X', Sign = 'S', SignPiece = 'P';

// The documents ID1..IDn of one read: a place for each document and no more, since the server
// looks every place up.
QString idList(qsizetype n) {
    QStringList ids;
    for (qsizetype i = 1; i <= n; ++i)
        ids << QStringLiteral(":ID%1").arg(i);
    return ids.join(QStringLiteral(", "));
}

QString idParameters(qsizetype n) {
    QStringList params;
    for (qsizetype i = 1; i <= n; ++i)
        params << QStringLiteral("ID%1 type of column EMD.ID = :ID%1").arg(i);
    return params.join(QStringLiteral(", "));
}

// The longest piece of text a row carries.
constexpr int PieceBytes = 4000;

// %1: the input parameters ID1..IDn, %2: the list :ID1, ..., :IDn, %3: the signed rows' state,
// %4: the piece's length. A blob that fits one piece is cast whole in the block itself, which
// costs the server much less than calling the procedure that cuts it. Every variable that holds a
// column's value has that column's type as the database declares it (the producing systems may
// declare a column wider than ours); the times are timestamps, and the texts travel as bytes.
const QString readSql = QStringLiteral(R"(execute block (%1, LOCK_FIRST smallint = :LOCK_FIRST)
returns (WHAT char(1), NAME type of column EMD.ID, SIGNER type of column SIGNS.SIGNER_ID,
  SS type of column SIGNS.SIGNER_SS, STAMP timestamp, PREVIOUS type of column EMD.EMDRID,
  SIGNED_STATE varchar(40), PIECE varchar(%4) character set octets)
as
declare procedure PIECES (B blob sub_type binary) returns (PIECE varchar(%4) character set octets)
as
declare N integer;
declare P integer = 1;
begin
  N = coalesce(octet_length(:B), 0);
  while (:P <= :N) do begin
    PIECE = substring(:B from :P for %4);
    P = :P + %4;
    suspend;
  end
end
declare EMDID type of column EMD.ID;
declare DOC_NUMBER type of column EMD.DOCUMENTNUMBER;
declare DOC_ORG type of column EMD.ORGANIZATION;
declare DOC_KIND type of column EMD.KIND;
declare DOC_TEXT blob sub_type binary;
declare DOC_XML blob sub_type binary;
declare SIGN_TEXT blob sub_type binary;
declare FIRST smallint;
begin
  if (:LOCK_FIRST = 1) then
    select ID from EMD where ID = :ID1 with lock into :NAME;
  for select ID, TS_SEND, TEXT, XML, DOCUMENTNUMBER, ORGANIZATION, KIND from EMD where ID in (%2)
    into :EMDID, :STAMP, :DOC_TEXT, :DOC_XML, :DOC_NUMBER, :DOC_ORG, :DOC_KIND do begin
    PREVIOUS = null;
    select first 1 EMDRID from EMD where EMDRID is not null and documentNumber = :DOC_NUMBER
      and organization = :DOC_ORG and kind = :DOC_KIND order by EMDRID desc into :PREVIOUS;
    %3 into :SIGNED_STATE;
    WHAT = 'E'; NAME = :EMDID; SIGNER = null; SS = null; PIECE = null;
    suspend;
    NAME = null; STAMP = null; PREVIOUS = null; SIGNED_STATE = null;
    WHAT = 'T';
    if (coalesce(octet_length(:DOC_TEXT), 0) <= %4) then begin
      PIECE = cast(:DOC_TEXT as varchar(%4) character set octets);
      if (octet_length(:PIECE) > 0) then suspend;
    end else
      for select PIECE from PIECES(:DOC_TEXT) into :PIECE do suspend;
    WHAT = 'X';
    if (coalesce(octet_length(:DOC_XML), 0) <= %4) then begin
      PIECE = cast(:DOC_XML as varchar(%4) character set octets);
      if (octet_length(:PIECE) > 0) then suspend;
    end else
      for select PIECE from PIECES(:DOC_XML) into :PIECE do suspend;
    for select SIGNER_ID, SIGNER_SS, TS_SIGN, TEXT from SIGNS where EMDID = :EMDID
      into :SIGNER, :SS, :STAMP, :SIGN_TEXT do begin
      WHAT = 'S';
      if (coalesce(octet_length(:SIGN_TEXT), 0) <= %4) then begin
        PIECE = cast(:SIGN_TEXT as varchar(%4) character set octets);
        suspend;
      end else begin
        FIRST = 1;
        for select PIECE from PIECES(:SIGN_TEXT) into :PIECE do begin
          if (:FIRST = 0) then WHAT = 'P';
          FIRST = 0;
          suspend;
        end
      end
    end
  end
end)");

// The columns of the read's rows, as the block returns them.
enum Column { What, Name, Signer, Ss, Stamp, Previous, State, Piece };

// The first of the documents with the id `id`; null when none has it.
Document* named(QList<Document>& docs, const QString& id) {
    for (Document& d : docs)
        if (d.id == id)
            return &d;
    return nullptr;
}

// A row after the document's own: a piece of its text or request, or of a signature.
void addPiece(Document& d, char what, const fb::Query& q, int row) {
    const QByteArray piece = q.at(row, Piece).asBytes();
    switch (what) {
    case TextPiece:
        d.text += piece;
        break;
    case XmlPiece:
        d.request += piece;
        break;
    case Sign: {
        const fb::Field ss = q.at(row, Ss);
        d.signs.append({q.at(row, Signer).asString(),
                        ss.isNull() ? std::nullopt : std::optional(ss.asString()), piece,
                        !q.at(row, Stamp).isNull()});
        break;
    }
    case SignPiece:
        if (!d.signs.isEmpty())
            d.signs.last().text += piece;
        break;
    default:
        break;
    }
}

} // namespace

QString SignedStateSql() {
    return QStringLiteral("select count(*) || '/' || coalesce(cast(max(TS_SIGN) as varchar(24)), '') "
                          "from SIGNS where EMDID = :EMDID and TS_SIGN is not null");
}

Document DocumentAt(const fb::Query& list, int row) {
    auto text = [&](const char* field) { return list.at(row, QLatin1String(field)).asString(); };
    return {.id = text("ID"),
            .number = text("DOCUMENTNUMBER"),
            .organization = text("ORGANIZATION"),
            .kind = text("KIND")};
}

Document CurrentDocument(const fb::Query& list) {
    return DocumentAt(list, list.recNo());
}

void ReadDocuments(QList<Document>& docs, bool lockFirst) {
    const qsizetype n = std::clamp<qsizetype>(docs.size(), 1, DocumentsPerRead);
    fb::Query q(DM->Database, DM->Transaction);
    q.setSql(readSql.arg(idParameters(n), idList(n), SignedStateSql()).arg(PieceBytes));
    for (qsizetype i = 0; i < n; ++i)
        q.setParam(QStringLiteral("ID%1").arg(i + 1), i < docs.size() ? QVariant(docs[i].id) : QVariant());
    q.setParam(QStringLiteral("LOCK_FIRST"), lockFirst ? 1 : 0);
    q.open();
    // Nothing of an earlier read stays: a gone document has nothing but its name.
    for (Document& doc : docs)
        doc = {.id = doc.id, .number = doc.number, .organization = doc.organization, .kind = doc.kind};
    Document* d = nullptr;
    for (int row = 0; row < q.recordCount(); ++row) {
        const char what = q.at(row, What).asString().at(0).toLatin1();
        if (what == DocumentRow) {
            d = named(docs, q.at(row, Name).asString());
            if (d) {
                d->found = true;
                d->sentAt = q.at(row, Stamp).asString();
                d->previousNumber = q.at(row, Previous).asString();
                d->signedState = q.at(row, State).asString();
            }
            continue;
        }
        if (d)
            addPiece(*d, what, q, row);
    }
}

Document ReadDocument(Document d, bool lockFirst) {
    QList<Document> docs{std::move(d)};
    ReadDocuments(docs, lockFirst);
    return docs.first();
}

} // namespace vesk
