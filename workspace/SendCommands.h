#pragma once

// The main window's commands that hand signed documents over for sending and repair the send
// state of documents. Each works on the window's document list: its current row or all rows.
// Every command reopens the list after changing documents.

#include "core/fb/Fb.h"

#include <QByteArray>
#include <QString>

// "Отправить все": the organisation signature for every document of the list, in list order;
// the first refusal stops the run and is raised, with the number handed over before it. At the
// end the user is told how many went. For the organisation signer only. Returns that number.
int SendAll(fb::Query& qEmd);

// What "Ошибка последней отправки" says about a stored synchronous answer.
QString LastSendErrorText(const QByteArray& syncResponse);
// "Ошибка последней отправки" for the current document.
void ShowLastSendError(fb::Query& qEmd);

// "Очистить ошибки": runs the clearing statement the regional service node hands out, as read
// and written again by ws::ParseClearingStatement and ws::ClearingStatementToRun, limited to the
// organisation's documents without a register number (and to the employee's own documents unless
// he is an administrator or the organisation signer). A statement outside its shape is refused and
// nothing runs. It runs in a transaction of its own, for at most ClearErrorsSeconds, and the user
// may cancel it; either way it is cancelled on the server, rolled back and refused. Returns the
// number of documents cleared.
qint64 ClearErrors(fb::Query& qEmd);

// "Сброс попыток" for the current document; for local administrators only.
void ResetTryCount(fb::Query& qEmd);

// "Удалить" for the current document, after the user confirms.
void DeleteDocument(fb::Query& qEmd);

// "Очистить ошибки для переподписания сотрудником": hands the organisation's documents that
// the register refused for an employee key of the wrong algorithm back to their signers. All or
// nothing; for local administrators only. Returns the number of documents.
int ClearErrorsForResigning(fb::Query& qEmd);
