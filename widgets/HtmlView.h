#pragma once

// The embedded HTML view under a document list: written as a whole HTML text, cleared to a blank
// page, asked for its HTML. The main and quick search windows share it.

#include <QString>
#include <QWebEngineView>

namespace vesk::widgets {

class DocumentPage;

class HtmlView : public QWebEngineView {
    Q_OBJECT
public:
    explicit HtmlView(QWidget* parent = nullptr);

    // Replaces the shown document by the HTML text.
    void showHtml(const QString& html);
    // Navigates to "about:blank"; does nothing when the view is blank already.
    void showBlank();
    bool isBlank() const { return blank_; }
    // The HTML last written, empty while blank.
    const QString& writtenHtml() const { return html_; }
    // Waits until the last write has been loaded (bounded).
    bool waitLoaded(int timeoutMs = 30000);

private:
    QString html_;
    bool blank_ = true;
    bool loading_ = false;
    QString bigFile_;
    DocumentPage* page_;
};

// The outer HTML of the view's root element (no document type), or an empty text when the view
// has no document or gives no answer in time.
QString GetHTMLFromWebBrowser(HtmlView* view, int timeoutMs = 30000);
// The document type declaration of the view's document ("<!DOCTYPE html>"), or an empty text
// when it has none: without it a copy of the document would be laid out in the quirks mode.
QString DocumentTypeOf(HtmlView* view, int timeoutMs = 30000);

} // namespace vesk::widgets
