#pragma once

// The page that shows a rendered document. The document comes from other systems and its
// stylesheet from the shared database, so the page runs none of its own scripts and fetches
// nothing: the only request it may make is for its own content.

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

private:
    class Interceptor;
    Interceptor* interceptor_;
};

} // namespace vesk::widgets
