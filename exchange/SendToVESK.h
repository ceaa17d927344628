#pragma once

// The organisation signature: hands a fully signed document over to the sending service.

#include "exchange/Document.h"

#include <QString>

namespace vesk {

// What became of a document handed to the sending service.
enum class SendOutcome {
    Sent,    // signed with the organisation's signature and stored for sending
    Deleted, // gone from the database meanwhile: nothing was signed or sent
    Refused, // not sent, for the reason given
};

struct SendResult {
    SendOutcome outcome;
    QString reason; // of a refusal; empty otherwise
};

// Completes the request of the document `d` (named by its id, number, organisation and kind; its
// text and request are read anew), signs EMD.TEXT with the organisation credential `pSERT` and
// stores the request with TS_MO_SIGN, unless the format-logic rules of its kind refuse it
// (vesk::IsRulesRefusal tells that refusal from the others) or the sending service has posted the
// document meanwhile. A document another workstation holds is refused before it is signed. Leaves
// EMD unchanged unless it was sent; only a lost connection is raised, since no further document
// can go either.
SendResult SendDocument(const Document& d);

} // namespace vesk

// SendDocument's reason: empty when the document was sent, or is gone and has nothing left to send.
QString SendToVESK(const vesk::Document& d);
