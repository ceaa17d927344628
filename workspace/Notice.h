#pragma once

// Linked documents that answer a registered one, and the VIMIS status and answer.

#include <QString>
#include <optional>

namespace vesk::ws {

// The plain-language text of a VIMIS status code; any other value unchanged.
QString qEmdVIMIS_STATUSGetText(const QString& code);
// The same for the results of VIMIS's own processing only (the first nine codes); the sending
// service's states "saved" and "failed", and any other value, unchanged.
QString VimisResultText(const QString& code);

// True when a linked document's file has arrived for the register number.
bool CheckNotice(const QString& emdrid);

// The Base64 data of the linked document in the register's delivery message (stored bytes),
// after the message's structure has been checked; a structural failure or an error the
// register reports is raised.
QString LinkedFileData(const QByteArray& message);

// The HTML of the latest arrived linked document, or nothing when the command ends after an
// explaining box (or silently for an empty file). Structural failures of the message are
// raised; a document that cannot be rendered gives the error page.
std::optional<QString> LinkedDocumentHtml(const QString& emdrid);

// "Сохранить ответ от ВИМИС в файл" for the current document of a list.
void SaveVimisResponse(bool listEmpty, const QString& id, const QString& documentNumber,
                       const QString& vimisStatus);

} // namespace vesk::ws
