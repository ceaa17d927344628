#pragma once

// A document as signing it and completing its request take it from the database, read in one
// statement, so that a workstation far from the server waits for one answer instead of one for
// every value and every piece of text.

#include "core/fb/Fb.h"
#include "exchange/Document.h"

#include <QList>

namespace vesk {

// How many documents one read takes at most.
constexpr int DocumentsPerRead = 16;

// Reads the documents (at most DocumentsPerRead), each by its id, in no particular order: a found
// one gets what the database holds now, a gone one is left with found false. With `lockFirst` the
// row of the first one is locked before anything is read, so that a document another workstation
// holds fails at once with the database's lock conflict; the caller gives the lock back.
void ReadDocuments(QList<Document>& docs, bool lockFirst);
// The document `d` as the database holds it now; found is false when it is gone.
Document ReadDocument(Document d, bool lockFirst);

// The statement inside an execute block that gives the signed rows' state of the document
// :EMDID, as ReadDocument's signedState.
QString SignedStateSql();

} // namespace vesk
