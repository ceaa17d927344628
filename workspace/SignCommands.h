#pragma once

// Personal signatures of the employee on the documents of the main window's list.

#include "core/fb/Fb.h"

#include <QDate>
#include <functional>

namespace vesk {

// Refuses to sign or send on a computer whose clock is set before 1 May 2022.
void CheckSystemDate();

} // namespace vesk

// Signs the document on which qEmd stands for the logged-in employee, whose own unsigned row of
// it is the current row of qSigns. When no unsigned row is left the request is completed and
// stored. One unit of work: committed (retaining) on success, rolled back (retaining) on any
// error, which goes on; a cancelled PIN prompt is a silent abort.
void SignRecord(fb::Query& qEmd, fb::Query& qSigns);

// "Подписать": signs the current document of qEmd (qSigns holds its signature rows), then
// reopens the list. A document of a kind with a schema is checked against it first and refused,
// unsigned, when it does not match or the schema cannot be used.
void SignCurrentDocument(fb::Query& qEmd, fb::Query& qSigns);

// "Подписать все": signs every document of qEmd that waits for the employee. `loadSigns`
// reloads qSigns for the current document (the main window's detail timer). Documents the schema
// check refuses are passed over and named at the end in one message. The first error stops the
// run; documents signed before it stay signed. At the end, also after an error, the list is
// reopened on the document that was current before.
void SignAllDocuments(fb::Query& qEmd, fb::Query& qSigns, const std::function<void()>& loadSigns);
