/*
 * Limits a web page to its own content. The settings turn off page scripts, plugins and local
 * content's access to file and remote URLs. An interceptor owned by the page blocks every request
 * except data: URLs, about:blank and the one file URL set by allowFile.
 */
#include "app/widgets/DocumentPage.h"

#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

namespace vesk::widgets {

class DocumentPage::Interceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    QUrl allowedFile;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        // Fragments are dropped on both sides, so anchors inside the allowed file still load; an
        // empty allowedFile admits no file.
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
}

DocumentPage::~DocumentPage() {
    // Detaches the interceptor before the page's children, the interceptor among them, are
    // destroyed.
    setUrlRequestInterceptor(nullptr);
}

void DocumentPage::allowFile(const QUrl& url) {
    interceptor_->allowedFile = url.adjusted(QUrl::RemoveFragment);
}

} // namespace vesk::widgets
