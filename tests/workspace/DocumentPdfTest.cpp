// "Сохранить текст ЭМД в PDF" gives the document as the view shows it: the stylesheet of the
// consultation protocol marks its whole style for the screen, and the PDF must still have the
// view's font, the tables' borders and the colours.

#include "tests/common/OfficeConvert.h"
#include "tests/workspace/WsFixture.h"
#include "widgets/HtmlView.h"
#include "workspace/DocumentView.h"
#include "workspace/Viewer.h"

#include <QEventLoop>
#include <QImage>
#include <QPrinter>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineScript>

using namespace vesk::test;
using namespace vesk::ws;
using namespace vesk::widgets;

namespace {

QString script(HtmlView& view, const QString& js) {
    QString result;
    bool done = false;
    QEventLoop loop;
    view.page()->runJavaScript(js, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
        result = v.toString();
        done = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    return result;
}

// The font families of a PDF, without the subset prefixes and the styles ("LiberationSans").
QSet<QString> pdfFontFamilies(const QString& pdf) {
    QSet<QString> out;
    const QStringList lines = programOutput("pdffonts", {pdf}).split('\n', Qt::SkipEmptyParts);
    static const QRegularExpression name("^(?:[A-Z]{6}\\+)?([^-, ]+)");
    for (qsizetype i = 2; i < lines.size(); ++i)
        if (const auto m = name.match(lines[i]); m.hasMatch())
            out << m.captured(1);
    return out;
}

// The fonts the view shows its text in: the first family of the style of every element with
// text of its own, as the system resolves it.
QSet<QString> screenFontFamilies(HtmlView& view) {
    const QString families = script(
        view, "(function(){var s={};var all=document.querySelectorAll('body, body *');"
              "for(var i=0;i<all.length;++i){var e=all[i],text=false;"
              "for(var c=e.firstChild;c;c=c.nextSibling)if(c.nodeType===3&&c.textContent.trim())text=true;"
              "if(text)s[getComputedStyle(e).fontFamily.split(',')[0].replace(/[\"']/g,'').trim()]=1;}"
              "return Object.keys(s).join('\\n');})()");
    QSet<QString> out;
    for (const QString& family : families.split('\n', Qt::SkipEmptyParts))
        out << programOutput("fc-match", {"-f", "%{family}", family}).section(',', 0, 0).remove(' ');
    return out;
}

bool borderGrey(const QColor& c) {
    return std::abs(c.red() - c.green()) < 10 && std::abs(c.green() - c.blue()) < 10 && c.red() > 110 &&
           c.red() < 190;
}

// The longest run of pixels of one column that are the grey of the tables' borders (#999999): the
// side of a table, where a page without the stylesheet has at most the rules across it.
int longestBorderRun(const QImage& image) {
    int best = 0;
    for (int x = 0; x < image.width(); ++x) {
        int run = 0;
        for (int y = 0; y < image.height(); ++y) {
            run = borderGrey(image.pixelColor(x, y)) ? run + 1 : 0;
            best = std::max(best, run);
        }
    }
    return best;
}

// Pixels of the stylesheet's dark blue text (#003366) and of its light grey cells (#EEEEEE).
std::pair<int, int> stylePixels(const QImage& image) {
    int blue = 0, light = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() - c.red() > 50 && c.blue() > 70)
                ++blue;
            if (c.red() == c.green() && c.green() == c.blue() && c.red() >= 232 && c.red() <= 240)
                ++light;
        }
    return {blue, light};
}

using DocumentPdf = WsFixture;

TEST_F(DocumentPdf, LooksLikeTheView) {
    const QString xsl = QString::fromUtf8(readSource("tests/workspace/data/semd-169.xsl"));
    ASSERT_TRUE(xsl.contains("media=\"screen\""));
    HtmlView view;
    view.resize(1000, 800);
    view.showHtml(TransformXML(QString::fromUtf8(cda()), xsl));
    ASSERT_TRUE(view.waitLoaded());
    const QSet<QString> screenFonts = screenFontFamilies(view);
    // The tables in the stylesheet's Arial, the rest in the engine's own font.
    ASSERT_GE(screenFonts.size(), 2);
    // The copy that goes to PDF is laid out in the same mode.
    EXPECT_EQ(script(view, "document.compatMode"), "CSS1Compat");
    EXPECT_EQ(DocumentTypeOf(&view), "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">");

    QTemporaryDir out;
    const QString pdf = out.filePath("emd.pdf");
    dialogs.answerFile(pdf);
    SaveViewAsPdf(&view);
    EXPECT_EQ(pdfFontFamilies(pdf), screenFonts);
    const QImage page(pdfPagePicture(pdf, 1, 72, out.path()));
    ASSERT_FALSE(page.isNull());
    EXPECT_GE(longestBorderRun(page), 100);
    const auto [blue, light] = stylePixels(page);
    EXPECT_GT(blue, 300);
    EXPECT_GT(light, 10000);
}

// "Печать текста ЭМД" prints what the PDF holds: the frames, the grey cells and the coloured
// text that the stylesheet gives the screen, on as many sheets as the PDF has pages.
TEST_F(DocumentPdf, PrintLooksLikeThePdf) {
    const QString xsl = QString::fromUtf8(readSource("tests/workspace/data/semd-169.xsl"));
    HtmlView view;
    view.resize(1000, 800);
    view.showHtml(TransformXML(QString::fromUtf8(cda()), xsl));
    ASSERT_TRUE(view.waitLoaded());
    QTemporaryDir out;
    const QString saved = out.filePath("saved.pdf");
    dialogs.answerFile(saved);
    SaveViewAsPdf(&view);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out.filePath("printed.pdf"));
    PrintViewAsPdf(&view, &printer);
    EXPECT_EQ(pdfPages(printer.outputFileName()).size(), pdfPages(saved).size());
    const QImage page(pdfPagePicture(printer.outputFileName(), 1, 72, out.path()));
    ASSERT_FALSE(page.isNull());
    EXPECT_GE(longestBorderRun(page), 100);
    const auto [blue, light] = stylePixels(page);
    EXPECT_GT(blue, 300);
    EXPECT_GT(light, 10000);
    EXPECT_EQ(dialogs.busyDepth(), 0);
}

// Rules for print only stay off, as they are on the screen; rules for every medium stay on.
TEST_F(DocumentPdf, PrintOnlyRulesStayOff) {
    HtmlView view;
    view.showHtml(
        "<!DOCTYPE html><html><head>"
        "<style media=\"print\">p { display: none; }</style>"
        "<style>@media not print { .a { color: #003366; } } @media only print { .b { display: none; } }"
        "@media screen and (min-width: 1px), print { td { border: 3px solid #999999; } }</style>"
        "</head><body><p>Абзац для экрана</p><p class=\"a\">Синий текст синий текст синий текст</p>"
        "<p class=\"b\">Второй абзац</p><table style=\"width: 100%\"><tr><td>Ячейка</td></tr></table>"
        "</body></html>");
    ASSERT_TRUE(view.waitLoaded());
    QTemporaryDir out;
    const QString pdf = out.filePath("rules.pdf");
    dialogs.answerFile(pdf);
    SaveViewAsPdf(&view);
    const QStringList pages = pdfPages(pdf);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains("Абзац для экрана"));
    EXPECT_TRUE(pages[0].contains("Второй абзац"));
    const QImage page(pdfPagePicture(pdf, 1, 72, out.path()));
    EXPECT_GE(longestBorderRun(page), 10);
    EXPECT_GT(stylePixels(page).first, 100);

    EXPECT_EQ(DocumentTypeOf(&view), "<!DOCTYPE html>");
    view.showHtml("<html><body>Без объявления типа</body></html>");
    ASSERT_TRUE(view.waitLoaded());
    EXPECT_EQ(DocumentTypeOf(&view), "");
}

} // namespace
