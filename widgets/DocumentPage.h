#pragma once

// The page that shows a rendered document. The document comes from other systems and its
// stylesheet from the shared database, so the page runs none of its own scripts, fetches nothing
// and goes nowhere: the only request it may make is for its own content, and the only navigation
// it takes is the loading of that content by the program (no link, refresh, redirect, form or
// frame of the page's own, whatever the address: data:, a file, the network). A refresh to a
// blank page, which the engine takes without asking, is seen and reported (contentLeft).

#include <QUrl>
#include <QWebEnginePage>

namespace vesk::widgets {

class DocumentPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit DocumentPage(QObject* parent = nullptr);
    ~DocumentPage() override;

    // Content written with setContent travels as a data: URL and is always allowed; a document
    // too large for that is loaded from its file, which is then the one file URL allowed.
    void allowFile(const QUrl& url);
    // The program's blank page, which is no leaving of the content.
    void showBlank();
    // Whether the page has left the content the program loaded into it (for a blank page of its
    // own choosing), since the program last loaded content.
    bool leftContent() const { return left_; }

Q_SIGNALS:
    // The page went to `url` of its own accord, away from the content the program loaded.
    void contentLeft(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    class Interceptor;
    Interceptor* interceptor_;
    bool blankWanted_ = false, left_ = false, stopped_ = false;
    // A blank page still loading when it was seen; told once it has loaded.
    bool loading_ = false, leaving_ = false;
};

} // namespace vesk::widgets
