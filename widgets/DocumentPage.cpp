#include "widgets/DocumentPage.h"

#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <utility>

namespace vesk::widgets {

class DocumentPage::Interceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    QUrl allowedFile;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        const bool own = url.scheme() == QLatin1String("data") ||
                         url == QUrl(QStringLiteral("about:blank")) ||
                         (!allowedFile.isEmpty() && url.adjusted(QUrl::RemoveFragment) == allowedFile);
        info.block(!own);
    }
};

DocumentPage::DocumentPage(QObject* parent) : QWebEnginePage(parent), interceptor_(new Interceptor(this)) {
    QWebEngineSettings* s = settings();
    // Page scripts stay off; our own script runs in the application's world all the same.
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    setUrlRequestInterceptor(interceptor_);
    // A loaded page loads nothing more: a refresh it asked for (<meta http-equiv="refresh">) is
    // cancelled before it starts. Printing a page that goes elsewhere meanwhile ends the engine.
    connect(this, &QWebEnginePage::loadStarted, this, [this] {
        stopped_ = false;
        loading_ = true;
    });
    connect(this, &QWebEnginePage::loadFinished, this, [this] {
        loading_ = false;
        if (!std::exchange(stopped_, true))
            triggerAction(QWebEnginePage::Stop);
        if (std::exchange(leaving_, false))
            Q_EMIT contentLeft(url());
    });
    // Only the program's own loads reach a data: or file address; a blank page is the one
    // address the engine reaches without asking acceptNavigationRequest (a refresh to
    // about:blank), so that is where a page that leaves its content is seen.
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (url.scheme() != QLatin1String("about")) {
            left_ = blankWanted_ = false;
        } else if (!blankWanted_ && !left_) {
            left_ = true;
            // What the view shows instead would be overtaken by the blank page still arriving
            // (a busy machine lets it): it is told once that page has loaded.
            if (loading_)
                leaving_ = true;
            else
                Q_EMIT contentLeft(url);
        }
    });
}

DocumentPage::~DocumentPage() {
    setUrlRequestInterceptor(nullptr);
}

bool DocumentPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    Q_UNUSED(url);
    // The program's own loads (setContent, load) are the only navigations of the "typed" kind: the
    // page has no address bar. What the page starts itself comes as a link, a redirect (a
    // <meta http-equiv="refresh"> included), a form, or in a frame.
    return isMainFrame && type == QWebEnginePage::NavigationTypeTyped;
}

void DocumentPage::showBlank() {
    blankWanted_ = true;
    load(QUrl(QStringLiteral("about:blank")));
}

void DocumentPage::allowFile(const QUrl& url) {
    interceptor_->allowedFile = url.adjusted(QUrl::RemoveFragment);
}

} // namespace vesk::widgets
