#pragma once

// The organisation signature: hands a fully signed document over to the sending service.

#include "exchange/Document.h"

#include <QString>

// Completes the request of the document `d` (named by its id, number, organisation and kind; its
// text and request are read anew), signs EMD.TEXT with the organisation credential `pSERT` and
// stores the request with TS_MO_SIGN, unless the format-logic rules of its kind refuse it
// (vesk::IsRulesRefusal tells that refusal from the others) or the sending service has posted the
// document meanwhile. A document another workstation holds is refused before it is signed.
// Returns an empty text on success, otherwise the reason, and leaves EMD unchanged after a
// failure; only a lost connection is raised, since no further document can go either.
QString SendToVESK(const vesk::Document& d);
