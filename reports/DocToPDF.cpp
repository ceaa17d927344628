#include "reports/DocToPDF.h"

#include "core/Errors.h"
#include "core/Helpers.h"
#include "widgets/DocumentPage.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <memory>
#include <utility>

namespace vesk {

namespace {

const QString failure = QStringLiteral("Ошибка HTML-движка при преобразовании файла!\r\n");
constexpr int timeoutMs = 60000;

// Runs the loop until `done` is set or the time is up; false on timeout.
bool wait(QEventLoop& loop, const bool& done) {
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    if (!done)
        loop.exec();
    return done;
}

// Paper shows what the screen shows: style sheets and @media rules for the screen apply to
// print as well, and those for print only do not. The documents' stylesheets often mark their
// whole style "screen", which left the PDF in the engine's plain serif without borders.
const QString screenMediaOnPaper = QStringLiteral(R"JS(
(function () {
  function query(q) {
    var m = /^\s*(only\s+|not\s+)?(screen|print)\b(.*)$/i.exec(q);
    if (!m) return q;
    var not = m[1] && /not/i.test(m[1]), screen = m[2].toLowerCase() === 'screen';
    if (screen) return (not ? 'not ' : '') + 'all' + m[3];
    return not ? 'all' : 'not all';
  }
  function media(text) {
    return text.split(',').map(query).join(',');
  }
  function fixList(list) {
    if (list && list.mediaText) list.mediaText = media(list.mediaText);
  }
  function fixRules(rules) {
    for (var i = 0; rules && i < rules.length; ++i) {
      var r = rules[i];
      if (r.media) fixList(r.media);
      if (r.styleSheet) fixSheet(r.styleSheet);
      if (r.cssRules) fixRules(r.cssRules);
    }
  }
  function fixSheet(sheet) {
    var rules = null;
    try { rules = sheet.cssRules; } catch (e) { return; }
    fixRules(rules);
  }
  var owners = document.querySelectorAll('style[media],link[media]');
  for (var i = 0; i < owners.length; ++i)
    owners[i].setAttribute('media', media(owners[i].getAttribute('media')));
  for (var j = 0; j < document.styleSheets.length; ++j)
    fixSheet(document.styleSheets[j]);
  return true;
})()
)JS");

// A page that left its document is not printed: what it shows is not the document.
void checkStayed(const widgets::DocumentPage& page) {
    if (page.leftContent())
        raise(failure + QStringLiteral("Страница документа перешла на другую страницу (%1), PDF не сохранен")
                            .arg(page.url().toString()));
}

} // namespace

void DocToPDF(const QString& sDocFile, const QString& sPDFFile) {
    if (!QFileInfo(sDocFile).isFile())
        raise(failure + QStringLiteral("Файл \"%1\" не найден").arg(sDocFile));
    // The engine may answer after we stopped waiting, even from the page's destructor: its
    // callbacks own what they write to.
    struct Progress {
        bool loaded = false, ok = false, styled = false, printed = false;
        QByteArray pdf;
        QPointer<QEventLoop> loop;
        void quit() const {
            if (loop)
                loop->quit();
        }
    };
    auto progress = std::make_shared<Progress>();
    QEventLoop loop;
    progress->loop = &loop;
    widgets::DocumentPage page;
    const QUrl url = QUrl::fromLocalFile(QFileInfo(sDocFile).absoluteFilePath());
    page.allowFile(url);
    // The first answer counts: the page stops once loaded, which the engine may report again.
    QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, [progress](bool success) {
        if (std::exchange(progress->loaded, true))
            return;
        progress->ok = success;
        progress->quit();
    });
    page.load(url);
    if (!wait(loop, progress->loaded))
        raise(failure + QStringLiteral("Истекло время ожидания загрузки документа"));
    if (!progress->ok)
        raise(failure + QStringLiteral("Не удалось загрузить документ \"%1\"").arg(sDocFile));
    checkStayed(page);
    page.runJavaScript(screenMediaOnPaper, QWebEngineScript::ApplicationWorld, [progress](const QVariant&) {
        progress->styled = true;
        progress->quit();
    });
    if (!wait(loop, progress->styled))
        raise(failure + QStringLiteral("Истекло время ожидания оформления документа"));
    checkStayed(page);
    page.printToPdf(
        [progress](const QByteArray& data) {
            progress->pdf = data;
            progress->printed = true;
            progress->quit();
        },
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15)));
    if (!wait(loop, progress->printed))
        raise(failure + QStringLiteral("Истекло время ожидания печати в PDF"));
    if (progress->pdf.isEmpty())
        raise(failure + QStringLiteral("HTML-движок не создал документ PDF"));
    checkStayed(page);
    WriteFileBytes(sPDFFile, progress->pdf);
}

} // namespace vesk
