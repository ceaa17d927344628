#pragma once

// The document of a list in the HTML view under it: shown, and saved as PDF. The main and quick
// search windows share it.

#include "widgets/HtmlView.h"

class QPrinter;

namespace fb {
class Query;
}

namespace vesk::ws {

// Renders the current document of a list into the view: the rendering, the error page, the text
// under a line that says its kind has no stylesheet, or nothing (the view keeps what it shows)
// for an empty text.
void ShowCurrentDocument(const fb::Query& list, widgets::HtmlView* view);

// "Сохранить текст ЭМД в PDF": what the view shows of the list's current document, into a PDF
// file chosen in the program's one PDF save dialog; refused for an empty list.
void SaveViewAsPdf(widgets::HtmlView* view, const fb::Query& list);
// The same once the list is known to hold a document: the page rendered into the view, the dialog
// proposing the document's number as the file's name.
void SaveViewAsPdf(widgets::HtmlView* view, const QString& documentNumber = {});

// "Печать текста ЭМД": the very PDF that "Сохранить текст ЭМД в PDF" would save, on the printer,
// each of its pages on a sheet (the pages the print dialog chose). The view's own printing would
// drop what the documents' stylesheets give the screen only: the tables' frames, the grey cells
// and the coloured text.
void PrintViewAsPdf(widgets::HtmlView* view, QPrinter* printer);

} // namespace vesk::ws
