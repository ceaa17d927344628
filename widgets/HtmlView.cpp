/*
 * Shows HTML in a web view through a DocumentPage and reads its rendered text back. Documents up
 * to the inline limit go in with setContent; larger ones are written to a temp file, which the
 * page is told to allow before it is loaded. The loading_ flag is set when a load is asked for and
 * cleared on loadFinished, so waitLoaded can spin a local event loop until the load ends or a
 * timeout passes. The readers skip a blank view, wait for the load, then run a script in the
 * application world and return its text, or empty when no answer comes in time.
 */
#include "widgets/HtmlView.h"

#include "core/Helpers.h"
#include "widgets/DocumentPage.h"

#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWebEngineScript>
#include <memory>

namespace vesk::widgets {

namespace {
// setHtml passes the text as a data: URL, which the engine limits to 2 MB.
constexpr qsizetype maxInlineHtml = qsizetype(1800) * 1024;
} // namespace

HtmlView::HtmlView(QWidget* parent) : QWebEngineView(parent), page_(new DocumentPage(this)) {
    setPage(page_);
    connect(this, &QWebEngineView::loadStarted, this, [this] { loading_ = true; });
    connect(this, &QWebEngineView::loadFinished, this, [this] { loading_ = false; });
    // A page that goes to a blank page of its own accord shows, instead of nothing, why.
    connect(page_, &DocumentPage::contentLeft, this, [this](const QUrl& url) {
        setContent(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Документ не "
                                  "показан</title></head><body><h1>Документ не показан: его страница "
                                  "переходит на другую страницу (%1).</h1></body></html>")
                       .arg(url.toString().toHtmlEscaped())
                       .toUtf8(),
                   QStringLiteral("text/html;charset=UTF-8"));
    });
}

void HtmlView::showHtml(const QString& html) {
    html_ = html;
    blank_ = false;
    // Set here rather than on loadStarted, so a waitLoaded called right after this waits even
    // before the engine reports the start.
    loading_ = true;
    const QByteArray utf8 = html.toUtf8();
    // 1800 × 1024 = 1,843,200 bytes, kept below the 2 MB data: URL limit.
    if (utf8.size() <= maxInlineHtml) {
        setContent(utf8, QStringLiteral("text/html;charset=UTF-8"));
        return;
    }
    // One file name per view, kept and overwritten by each large document.
    if (bigFile_.isEmpty())
        bigFile_ = GetVESKTempFileName(QStringLiteral("view"), QStringLiteral("html"));
    // The byte order mark makes the file read as UTF-8, since a file load carries no charset.
    WriteFileBytes(bigFile_, QByteArray("\xEF\xBB\xBF") + utf8);
    // Must come before load: the page's interceptor blocks any file URL other than the allowed
    // one.
    page_->allowFile(QUrl::fromLocalFile(bigFile_));
    load(QUrl::fromLocalFile(bigFile_));
}

void HtmlView::showBlank() {
    // A second call on a blank view does nothing, so the blank page is not reloaded.
    if (blank_)
        return;
    html_.clear();
    blank_ = true;
    loading_ = true;
    page_->showBlank();
}

bool HtmlView::waitLoaded(int timeoutMs) {
    if (!loading_)
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &QWebEngineView::loadFinished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    // False when the timeout ended the wait first.
    return !loading_;
}

namespace {

// A script of ours in the view's document, its text result or nothing.
QString runScript(HtmlView* view, const QString& script, int timeoutMs) {
    // The answer may come after we stopped waiting: the callback owns what it writes to.
    struct Answer {
        QString html;
        bool done = false;
        QPointer<QEventLoop> loop;
    };
    // Shared with the callback, which may run after this returns; the QPointer goes null once the
    // local loop is destroyed, so a late answer never quits a dead loop.
    auto answer = std::make_shared<Answer>();
    QEventLoop loop;
    answer->loop = &loop;
    view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [answer](const QVariant& v) {
        answer->html = v.toString();
        answer->done = true;
        if (answer->loop)
            answer->loop->quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // A callback that already ran leaves nothing to wait for.
    if (!answer->done)
        loop.exec();
    return answer->html;
}

} // namespace

QString GetHTMLFromWebBrowser(HtmlView* view, int timeoutMs) {
    if (!view || view->isBlank())
        return {};
    view->waitLoaded();
    // Climbs to the topmost element and returns its outerHTML.
    return runScript(
        view,
        QStringLiteral("(function(){var e=document.body||document.documentElement;if(!e)return '';"
                       "while(e.parentElement)e=e.parentElement;return e.outerHTML;})()"),
        timeoutMs);
}

QString DocumentTypeOf(HtmlView* view, int timeoutMs) {
    if (!view || view->isBlank())
        return {};
    view->waitLoaded();
    // Rebuilds the doctype from document.doctype, quotes stripped from its ids before they are
    // wrapped: a plain HTML5 page gives "<!DOCTYPE html>".
    return runScript(view,
                     QStringLiteral("(function(){var d=document.doctype;if(!d)return '';"
                                    "var q=function(s){return '\"'+s.replace(/\"/g,'')+'\"';};"
                                    "return '<!DOCTYPE '+d.name+(d.publicId?' PUBLIC '+q(d.publicId):'')+"
                                    "(d.systemId?(d.publicId?' ':' SYSTEM ')+q(d.systemId):'')+'>';})()"),
                     timeoutMs);
}

} // namespace vesk::widgets
