// The rendered page comes from another system's document and stylesheet: whatever it says, the
// view shows it and nothing else. A refresh, a link, a form or a frame of the page that leads to a
// data: URL, the network or a blank page goes nowhere, and "Сохранить текст ЭМД в PDF" saves the
// page that was rendered, whatever the view's document has become.

#include "workspace/DocumentView.h"
#include "tests/common/OfficeConvert.h"
#include "tests/common/ScriptedDialogs.h"
#include "widgets/HtmlView.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineScript>
#include <gtest/gtest.h>

using vesk::widgets::HtmlView;

namespace {

const QString Marker = QStringLiteral("Протокол консультации на месте");

QString page(const QString& head, const QString& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">" + head + "</head><body><p>" + Marker +
           "</p>" + body + "</body></html>";
}

// A script of ours in the view's document (the page's own scripts stay off), and its result.
QString run(HtmlView& view, const QString& js) {
    QString result;
    QEventLoop loop;
    view.page()->runJavaScript(js, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
        result = v.toString();
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return result;
}

// "<p>elsewhere</p>", written so that the page's own text does not hold it.
const QString Elsewhere = QStringLiteral("data:text/html;base64,PHA+ZWxzZXdoZXJlPC9wPg==");

} // namespace

TEST(DocumentView, ThePageGoesNowhere) {
    vesk::test::ScriptedDialogs dialogs;
    const QString leaves = QStringLiteral(
        "<h1>Документ не показан: его страница переходит на другую страницу (about:blank).</h1>");
    struct Case {
        const char* name;
        QString html;
        QString script; // what a user's click would do, run after the page is shown
        QString shows = Marker;
    } cases[] = {
        {"a refresh to a data: URL",
         page("<meta http-equiv=\"refresh\" content=\"0; url=" + Elsewhere + "\">", {}),
         {}},
        {"a refresh to the network",
         page("<meta http-equiv=\"refresh\" content=\"0; url=http://127.0.0.1:9/\">", {}),
         {}},
        {"a refresh of the page itself", page("<meta http-equiv=\"refresh\" content=\"0\">", {}), {}},
        {"a link to a data: URL", page({}, "<a id=\"go\" href=\"" + Elsewhere + "\">Подробнее</a>"),
         "document.getElementById('go').click()"},
        {"a link to the network", page({}, "<a id=\"go\" href=\"http://127.0.0.1:9/\">Подробнее</a>"),
         "document.getElementById('go').click()"},
        {"a form to a data: URL",
         page({}, "<form id=\"f\" method=\"get\" action=\"" + Elsewhere + "\"><input name=\"q\"></form>"),
         "document.getElementById('f').submit()"},
        {"a refresh to a blank page",
         page("<meta http-equiv=\"REFRESH\" content=\"0; url=about:blank\">", {}),
         {}},
        {"a later refresh to a blank page",
         page("<meta http-equiv=\"refresh\" content=\"1;url=about:blank\">", {}),
         {}},
        // The engine goes to a blank page without asking; should a page still get there, the view
        // says why it shows no document.
        {"a blank page reached all the same", page({}, {}), "location.href = 'about:blank'", leaves},
    };
    for (const Case& c : cases) {
        HtmlView view;
        view.resize(800, 600);
        view.showHtml(c.html);
        ASSERT_TRUE(view.waitLoaded()) << c.name;
        const QUrl shown = view.page()->url();
        if (!c.script.isEmpty())
            run(view, c.script);
        QTest::qWait(1500);
        // A page that reached a blank one is told about as soon as the engine has got there,
        // which a busy machine delays.
        QString html = vesk::widgets::GetHTMLFromWebBrowser(&view);
        for (int i = 0; i < 40 && !html.contains(c.shows); ++i) {
            QTest::qWait(250);
            html = vesk::widgets::GetHTMLFromWebBrowser(&view);
        }
        EXPECT_TRUE(html.contains(c.shows)) << c.name << ": " << html.left(300).toStdString() << " at "
                                            << view.page()->url().toString().left(80).toStdString();
        EXPECT_FALSE(html.contains(QStringLiteral("<p>elsewhere</p>"))) << c.name;
        if (c.shows == Marker) {
            EXPECT_EQ(view.page()->url(), shown) << c.name;
        }
        EXPECT_EQ(view.writtenHtml(), c.html) << c.name << ": the rendered page is what the PDF is made of";
    }

    // A frame of the page loads nothing either.
    HtmlView view;
    view.showHtml(page({}, "<iframe id=\"frame\" src=\"" + Elsewhere + "\"></iframe>"));
    ASSERT_TRUE(view.waitLoaded());
    QTest::qWait(1000);
    // A frame that went to its data: URL would be of another origin, and its address unreadable.
    EXPECT_EQ(run(view,
                  "(function(){try{return document.getElementById('frame').contentWindow.location.href;}"
                  "catch(e){return 'elsewhere';}})()"),
              "about:blank");
}

// The PDF is made from the page that was rendered: what a page changes in its document afterwards
// (or what the view shows meanwhile) does not reach it, nor does a refresh of the page.
TEST(DocumentView, ThePdfIsTheRenderedPage) {
    vesk::test::ScriptedDialogs dialogs;
    HtmlView view;
    view.showHtml(page({}, {}));
    ASSERT_TRUE(view.waitLoaded());
    run(view, "document.body.innerHTML = '<p>Подмененный текст</p>'");
    ASSERT_TRUE(vesk::widgets::GetHTMLFromWebBrowser(&view).contains(QStringLiteral("Подмененный текст")));
    QTemporaryDir out;
    const QString pdf = out.filePath("emd.pdf");
    dialogs.answerFile(pdf);
    vesk::ws::SaveViewAsPdf(&view);
    const QStringList pages = vesk::test::pdfPages(pdf);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(Marker)) << pages[0].toStdString();
    EXPECT_FALSE(pages[0].contains(QStringLiteral("Подмененный текст")));

    // A page that would go to a blank page at once is saved as it was rendered.
    HtmlView leaving;
    leaving.showHtml(page("<meta http-equiv=\"refresh\" content=\"0; url=about:blank\">", {}));
    ASSERT_TRUE(leaving.waitLoaded());
    const QString refreshing = out.filePath("refreshing.pdf");
    dialogs.answerFile(refreshing);
    vesk::ws::SaveViewAsPdf(&leaving);
    const QStringList refreshed = vesk::test::pdfPages(refreshing);
    ASSERT_EQ(refreshed.size(), 1);
    EXPECT_TRUE(refreshed[0].contains(Marker)) << refreshed[0].toStdString();
}
