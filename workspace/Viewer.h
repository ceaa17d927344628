#pragma once

// Rendering of a document through its kind's stylesheet, the error page shown instead, and the
// saving of the stored request and answer texts.

#include <QByteArray>
#include <QString>
#include <optional>

namespace fb {
class Query;
class Field;
} // namespace fb

namespace vesk::ws {

// Applies the stylesheet to the document (XSLT 1.0) and returns the output, within the limits of
// the configuration (XsltProcess.h). Parse and transformation failures are raised with the XML
// library's message, a transformation stopped at a limit with the limit.
QString TransformXML(const QString& XMLContent, const QString& XSLContent);

// The page shown instead of a document whose rendering failed.
QString ErrorPage(const QString& message);

// Decodes stored UTF-8 bytes; bytes that are not UTF-8 are raised.
QString DecodeUtf8(const QByteArray& bytes, const QString& what);

// The row of the kinds list with this ID, or -1.
int FindKind(const fb::Query& kinds, const QString& id);

// What the view shows for a document of `kind` whose text is `text`: nothing (the view stays
// blank) when the text is empty; the document's XML under a line that says so when the kind is
// unknown or has no stylesheet; otherwise the rendering or the error page.
std::optional<QString> RenderDocument(const fb::Query& kinds, const QString& kind, const QByteArray& text);
// The same for the stored text of a list's row (EMD.TEXT): a text larger than the memory limit
// of the transformation (XsltMemoryMB) shows the error page that names it, and is not read
// further than that limit.
std::optional<QString> RenderDocument(const fb::Query& kinds, const QString& kind, const fb::Field& text);

// The page of a document whose kind has no stylesheet: the kind named, and the text as it is.
QString NoDisplayFormPage(const QString& kindName, const QString& xml);

// Writes the stored request and answer texts of document `id` into `folder` and says which
// files it wrote; returns their names.
QStringList SaveRequestTexts(const QString& folder, const QString& id);

// "Сохранить текст ЭМД в PDF" saves the document the list shows: an empty list, or one not
// opened, is refused before the save dialog.
void CheckDocumentToSave(const fb::Query& list);

// The save dialog of "Сохранить текст ЭМД в PDF", shared by the main and the quick search
// windows: it proposes the document's number as the name, in the folder chosen last. Returns the
// PDF file to write (".pdf" added to a name without extension, an existing file replaced only
// after the question), or an empty text when cancelled.
QString ChoosePdfFile(const QString& documentNumber);

} // namespace vesk::ws
