#pragma once

// A document as signing it and completing its request take it from the database, read in one
// statement, so that a workstation far from the server waits for one answer instead of one for
// every value and every piece of text.

#include "core/fb/Fb.h"
#include "exchange/PrepareXML.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vesk {

struct StoredDocument {
    bool found = false;     // false: the document is gone
    QString id;             // EMD.ID
    QString sentAt;         // EMD.TS_SEND as text; empty while the document is not posted
    QByteArray text, xml;   // EMD.TEXT and EMD.XML, their stored bytes
    QList<SignerRow> signs; // every SIGNS row, in the database's order; an unsigned one has no text
    // The highest register number of an earlier registration of the same document (number,
    // organisation and kind), or empty.
    QString previousNumber;
    // The signed rows of the document as the database saw them; a statement that relies on them
    // compares it with SignedStateSql() and finds out whether they changed since.
    QString signedState;
};

// How many documents one read takes at most.
constexpr int DocumentsPerRead = 16;

// Reads the documents (at most DocumentsPerRead), in no particular order; a document that is
// gone is left out. With `lockFirst` the row of the first one is locked before anything is read,
// so that a document another workstation holds fails at once with the database's lock conflict;
// the caller gives the lock back.
QList<StoredDocument> ReadDocuments(const QStringList& ids, bool lockFirst);
// The document on which `emd` stands (field ID); found is false when it is gone.
StoredDocument ReadDocument(const fb::Query& emd, bool lockFirst);

// The statement inside an execute block that gives the signed rows' state of the document
// :EMDID, as ReadDocument's signedState.
QString SignedStateSql();

} // namespace vesk
