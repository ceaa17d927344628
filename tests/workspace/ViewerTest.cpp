// Rendering through the kind's stylesheet, the error page, the saved XML texts, linked documents
// and the VIMIS answer.

#include "workspace/Viewer.h"
#include "core/Errors.h"
#include "tests/common/LoopbackServer.h"
#include "tests/workspace/WsFixture.h"
#include "workspace/Notice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

using namespace vesk::test;
using namespace vesk::ws;

namespace {

// Test data is read through readSource from the workspace data folder, so each test only names the
// file.
QByteArray data(const QString& name) {
    return readSource("tests/workspace/data/" + name);
}

// An unreadable file yields the text "<missing>" rather than an empty array, so a comparison
// against expected bytes fails visibly instead of matching an empty expectation.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The exact start of every error page, with CRLF line ends, up to the opening h1. Tests use it to
// tell an error page from a rendered document.
const QString errorPagePrefix = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
                                "\"http://www.w3.org/TR/html4/strict.dtd\">\r\n<html>\r\n"
                                "<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
                                "charset=utf-8\">\r\n<title>Ошибка</title>\r\n"
                                "</head>\r\n<body>\r\n<h1>";

using Viewer = WsFixture;

// The message goes inside the h1 and is HTML-escaped: "tag <b> & x" becomes "tag &lt;b&gt; &amp;
// x", so the message cannot add markup to the page.
TEST(ErrorPageTest, IsTheFixedPageWithTheMessage) {
    EXPECT_EQ(ErrorPage("Сбой"), errorPagePrefix + "Сбой</h1>\r\n</body>\r\n</html>");
    EXPECT_TRUE(ErrorPage("tag <b> & x").contains("<h1>tag &lt;b&gt; &amp; x</h1>"));
}

// The sample document is transformed with the kind's stylesheet, and the result must be an html
// page carrying text taken from the document body.
TEST(TransformXMLTest, RendersTheCdaDocumentWithThePublishedStylesheet) {
    const QString html =
        TransformXML(QString::fromUtf8(data("cda-169.xml")), QString::fromUtf8(data("semd-169.xsl")));
    EXPECT_TRUE(html.contains("<html")) << html.left(200).toStdString();
    EXPECT_TRUE(html.contains("Протокол консультации"));
    EXPECT_TRUE(html.contains("Здорова. Контроль через год."));
    EXPECT_TRUE(html.contains("Иванова"));
}

// Each case pairs bad input with a fragment that the MessageError text must contain, compared
// case-insensitively. It covers a bad document, a bad stylesheet, a stylesheet that fails while
// running, non-XML input and XML that is not a stylesheet.
TEST(TransformXMLTest, FailuresAreRaisedWithTheLibrarysMessage) {
    const QString xsl = QString::fromUtf8(data("semd-169.xsl"));
    const QString cda = QString::fromUtf8(data("cda-169.xml"));
    struct {
        QString xml, xsl, fragment;
    } cases[] = {
        {QString::fromUtf8(data("broken-document.xml")), xsl, "mismatch"},
        {cda, QString::fromUtf8(data("broken-stylesheet.xsl")), "mismatch"},
        {cda, QString::fromUtf8(data("broken-runtime.xsl")), "Документ не поддерживается"},
        {"not xml at all", xsl, "Start tag expected"},
        {cda, "<a>no stylesheet</a>", "stylesheet"},
    };
    for (const auto& c : cases) {
        try {
            TransformXML(c.xml, c.xsl);
            // A transform that returns normally counts as a failure, named by the fragment it
            // should have raised.
            ADD_FAILURE() << "no error for " << c.fragment.toStdString();
        } catch (const vesk::MessageError& e) {
            EXPECT_TRUE(e.message().contains(c.fragment, Qt::CaseInsensitive)) << e.message().toStdString();
        }
    }
}

// Stylesheets come from the shared database and documents from other systems: neither may read a
// local file or reach the network, whatever it asks for.
TEST(TransformXMLTest, StylesheetsAndDocumentsReadAndFetchNothing) {
    // A file with a marker text and a stylesheet that emits the marker are written to a temporary
    // folder. If any case below manages to read either one, the marker appears in the output.
    QTemporaryDir dir;
    const QString secret = dir.filePath("secret.xml");
    QFile f(secret);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<s>SECRET-CONTENT</s>");
    f.close();
    const QString secretXsl = dir.filePath("secret.xsl");
    QFile fx(secretXsl);
    ASSERT_TRUE(fx.open(QIODevice::WriteOnly));
    fx.write("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
             "<xsl:template match=\"/\">SECRET-CONTENT</xsl:template></xsl:stylesheet>");
    fx.close();
    // Both file URLs and the plain path are used below, since a reference can be written either
    // way.
    const QString fileUrl = QUrl::fromLocalFile(secret).toString();
    const QString xslUrl = QUrl::fromLocalFile(secretXsl).toString();
    // The listener serves the loopback URLs used below. Its called() must stay false after every
    // case, which shows that no request reached it.
    vesk::test::QuietListener listener;
    // Builds a minimal XSLT 1.0 stylesheet: `top` goes among the top-level elements, and the root
    // template wraps `body` in <out>. The `plain` stylesheet just copies the document, for cases
    // where the document itself carries the reference.
    auto stylesheet = [](const QString& top, const QString& body) {
        return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">" + top +
               "<xsl:template match=\"/\"><out>" + body + "</out></xsl:template></xsl:stylesheet>";
    };
    const QString plain = stylesheet({}, "<xsl:copy-of select=\".\"/>");
    const QString doc = "<r>text</r>";
    struct Case {
        const char* name;
        QString xml, xsl;
    };
    const QList<Case> cases{
        {"import of a local file", doc, stylesheet("<xsl:import href=\"" + xslUrl + "\"/>", {})},
        {"include of a local file", doc, stylesheet("<xsl:include href=\"" + xslUrl + "\"/>", {})},
        {"import by a plain path", doc, stylesheet("<xsl:import href=\"" + secretXsl + "\"/>", {})},
        {"document() on a file", doc,
         stylesheet({}, "<xsl:copy-of select=\"document('" + fileUrl + "')\"/>")},
        {"document() on a loopback address", doc,
         stylesheet({}, "<xsl:copy-of select=\"document('" + listener.url("x.xml") + "')\"/>")},
        {"import from a loopback address", doc,
         stylesheet("<xsl:import href=\"" + listener.url("x.xsl") + "\"/>", {})},
        {"external entity in the document", "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + fileUrl + "\">]><r>&x;</r>",
         plain},
        {"external DTD of the document", "<!DOCTYPE r SYSTEM \"" + listener.url("r.dtd") + "\"><r>text</r>",
         plain},
        {"external entity in the stylesheet", doc,
         "<!DOCTYPE xsl:stylesheet [<!ENTITY x SYSTEM \"" + fileUrl + "\">]>" + stylesheet({}, "&x;")},
    };
    // A case is checked whether the transform returns or throws. The error message is searched
    // too, so an error that quotes the secret file's content also fails.
    for (const Case& c : cases) {
        QString out;
        try {
            out = TransformXML(c.xml, c.xsl);
        } catch (const vesk::MessageError& e) {
            out = e.message();
        }
        EXPECT_FALSE(out.contains("SECRET-CONTENT")) << c.name << ": " << out.toStdString();
        EXPECT_FALSE(listener.called()) << c.name;
    }
    // The locks end with the call: the published stylesheet still renders afterwards.
    EXPECT_TRUE(TransformXML(QString::fromUtf8(data("cda-169.xml")), QString::fromUtf8(data("semd-169.xsl")))
                    .contains("Здорова"));
}

// Kinds without a stylesheet, an empty text and broken input each lead to a different outcome from
// RenderDocument.
TEST_F(Viewer, RenderDocumentBlankAndErrorCases) {
    const QByteArray cda = WsFixture::cda();
    // A kind without a stylesheet, or one not in the list, shows the text under a line saying so.
    for (const auto& [kind, name] : {std::pair<QString, QString>{"NOX", "Без шаблона"}, {"???", "???"}}) {
        const auto page = RenderDocument(DM->qS_KIND, kind, cda);
        ASSERT_TRUE(page) << kind.toStdString();
        EXPECT_TRUE(page->contains("Для вида документа «" + name.toHtmlEscaped() +
                                   "» нет формы отображения (шаблона XSL)."))
            << page->toStdString();
        EXPECT_TRUE(page->contains(QString::fromUtf8(cda).toHtmlEscaped())) << kind.toStdString();
    }
    // An empty text gives no page at all (an empty optional). This differs from a missing
    // stylesheet, which still shows a page.
    EXPECT_FALSE(RenderDocument(DM->qS_KIND, "169", QByteArray())) << "empty text";
    const auto ok = RenderDocument(DM->qS_KIND, "169", cda);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->contains("Здорова"));
    // A broken stylesheet, broken XML and text that is not UTF-8 each give the error page with the
    // reason, not an exception.
    struct {
        QString kind;
        QByteArray text;
        QString fragment;
    } errors[] = {
        {"BAD", cda, "mismatch"},
        {"169", data("broken-document.xml"), "mismatch"},
        {"169", data("broken-not-utf8.xml"), "UTF-8"},
    };
    for (const auto& e : errors) {
        const auto page = RenderDocument(DM->qS_KIND, e.kind, e.text);
        ASSERT_TRUE(page);
        EXPECT_TRUE(page->startsWith(errorPagePrefix)) << page->left(300).toStdString();
        EXPECT_TRUE(page->contains(e.fragment)) << page->toStdString();
    }
}

TEST_F(Viewer, SavesTheStoredTextsUnchanged) {
    const QByteArray request =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Envelope>Запрос\xC2\xA0</Envelope>";
    // NEW has only the document text and the request. SENT also has the synchronous response and
    // the result, so saving it writes two more files.
    addDoc(Doc{.id = "NEW", .text = WsFixture::cda(), .xml = request});
    addDoc(Doc{
        .id = "SENT", .text = "<t/>", .xml = "<r/>", .syncResponse = "<sync/>", .textResponse = "<res/>"});
    QTemporaryDir out;
    // A longer stale file is placed under the same name. If saving did not truncate it, its
    // trailing bytes would survive and the byte comparison below would fail.
    QFile stale(out.filePath("registerDocumentRequest.xml"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old content that is longer than the new one");
    stale.close();

    SaveRequestTexts(out.path(), "NEW");
    // QDir lists files sorted by name. Only two files exist, so texts that NEW lacks are not
    // written as empty files.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files),
              (QStringList{"EMD.xml", "registerDocumentRequest.xml"}));
    EXPECT_EQ(readFile(out.filePath("registerDocumentRequest.xml")), request);
    EXPECT_EQ(readFile(out.filePath("EMD.xml")), WsFixture::cda());

    // The message names the folder with native separators and lists the files in the order they
    // are written: request first, document second.
    EXPECT_EQ(dialogs.lastText(), "В папку \"" + QDir::toNativeSeparators(out.path()) +
                                      "\" сохранены файлы: registerDocumentRequest.xml, EMD.xml.");

    SaveRequestTexts(out.path(), "SENT");
    EXPECT_EQ(readFile(out.filePath("registerDocumentResponse.xml")), "<sync/>");
    EXPECT_EQ(readFile(out.filePath("registerDocumentResult.xml")), "<res/>");
    // Every busy indicator opened by the saves has been closed again.
    EXPECT_EQ(dialogs.busyDepth(), 0);

    // An unknown document id raises an error.
    EXPECT_THROW(SaveRequestTexts(out.path(), "GONE"), vesk::MessageError);
    try {
        // A missing folder is not created: the write fails with a "could not write file" message
        // and nothing appears on disk.
        SaveRequestTexts(out.path() + "/no/such/folder", "NEW");
        ADD_FAILURE();
    } catch (const vesk::MessageError& e) {
        EXPECT_TRUE(e.message().startsWith("Не удалось записать файл")) << e.message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(out.path() + "/no"));
}

// Builds a SOAP 1.2 envelope holding the status, optional elements after it (such as an error
// list) and the file's XML as base64 in file/data.
QByteArray envelope(const QString& status, const QByteArray& fileXml, const QString& extra = {}) {
    return ("<s:Envelope "
            "xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body><sendDocumentFileRequest "
            "xmlns=\"http://egisz.rosminzdrav.ru/iehr/emdr/service/\"><status>" +
            status + "</status>" + extra + "<file><data>" + QString::fromLatin1(fileXml.toBase64()) +
            "</data></file></sendDocumentFileRequest></s:Body></s:Envelope>")
        .toUtf8();
}

// CheckNotice is true only once some row for the linked id has both an arrival time and a message.
// The first notice has neither, so only the second one makes it true.
TEST_F(Viewer, CheckNoticeNeedsAnArrivedFile) {
    addNotice("A-1", "R-1", "169", {}, {});
    EXPECT_FALSE(CheckNotice(""));
    EXPECT_FALSE(CheckNotice("R-1")) << "file not yet arrived";
    EXPECT_FALSE(CheckNotice("R-2")) << "no notice";
    addNotice("A-2", "R-1", "169", QDateTime::currentDateTime(), envelope("success", WsFixture::cda()));
    EXPECT_TRUE(CheckNotice("R-1"));
}

TEST_F(Viewer, LinkedDocumentShowsTheLatestArrivedFile) {
    // The two notices differ by one minute of arrival time. The later one must be shown, and no
    // dialog must appear.
    const QDateTime t(QDate(2024, 3, 2), QTime(12, 0));
    QByteArray older = WsFixture::cda();
    older.replace("Здорова", "Старый ответ");
    addNotice("A-1", "R-1", "169", t, envelope("success", older));
    addNotice("A-2", "R-1", "169", t.addSecs(60), envelope("success", WsFixture::cda()));
    const auto html = LinkedDocumentHtml("R-1");
    ASSERT_TRUE(html);
    EXPECT_TRUE(html->contains("Здорова"));
    EXPECT_FALSE(html->contains("Старый ответ"));
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(Viewer, LinkedDocumentMessagesAndErrors) {
    const QDateTime t(QDate(2024, 3, 2), QTime(12, 0));
    const QByteArray item =
        "<errors><item><code>E1</code><message>Документ не найден</message></item></errors>";
    // raised is the exact error text expected, box is the exact last message-box text, and
    // errorPage tells whether an error page is returned instead of nothing.
    struct Case {
        QString name;
        QString kind;
        QByteArray message;
        QString raised; // empty: not raised
        QString box;    // message box text, empty: none
        bool errorPage;
    } cases[] = {
        {"no file", "169", {}, {}, "Текст связанного ЭМД еще не получен.", false},
        {"kind without stylesheet",
         "NOX",
         envelope("success", WsFixture::cda()),
         {},
         "Для вида документа \"NOX\" не найден шаблон для преобразования.",
         false},
        {"unknown kind",
         "ZZZ",
         envelope("success", WsFixture::cda()),
         {},
         "Для вида документа \"ZZZ\" не найден шаблон для преобразования.",
         false},
        {"status in other case",
         "169",
         envelope("Success", WsFixture::cda()),
         "Федеральный ВЕСК вернул ошибку на запрос текста ответа!",
         {},
         false},
        {"register error",
         "169",
         envelope("error", {}, QString::fromUtf8(item)),
         "Федеральный ВЕСК вернул ошибку на запрос текста ответа!\r\nДокумент не найден",
         {},
         false},
        {"fault",
         "169",
         "<Envelope><Body><Fault><faultstring>Сбой сервиса</faultstring></Fault></Body></Envelope>",
         "Сервис вернул ошибку!\r\nСбой сервиса",
         {},
         false},
        {"not xml",
         "169",
         "garbage",
         "Неправильная структура ответа от сервиса!\rОтвет не является XML.",
         {},
         false},
        {"no request",
         "169",
         "<Envelope><Body/></Envelope>",
         "В ответе сервиса не найден вложенный в Body раздел sendDocumentFileRequest!",
         {},
         false},
        {"no file element",
         "169",
         "<Envelope><Body><sendDocumentFileRequest><status>success</status></sendDocumentFileRequest></Body>"
         "</Envelope>",
         "В ответе сервиса не найден раздел Body\\sendDocumentFileRequest\\file!",
         {},
         false},
        {"file not xml", "169", envelope("success", "plain text, not a document"), {}, {}, true},
        {"data not base64",
         "169",
         "<Envelope><Body><sendDocumentFileRequest><status>success</status><file><data>@@@</data></file>"
         "</sendDocumentFileRequest></Body></Envelope>",
         {},
         {},
         true},
    };
    // Each case gets its own R-n and A-n ids so notices do not mix. A null message gets an invalid
    // arrival time, which is the "not yet arrived" state.
    int n = 0;
    for (const Case& c : cases) {
        const QString emdrid = QString("R-%1").arg(++n);
        addNotice(QString("A-%1").arg(n), emdrid, c.kind, c.message.isNull() ? QDateTime() : t, c.message);
        // Clearing the dialogs means lastText reflects only this case. An empty expected box
        // therefore means no message was shown.
        dialogs.clear();
        try {
            const auto html = LinkedDocumentHtml(emdrid);
            EXPECT_TRUE(c.raised.isEmpty()) << c.name.toStdString();
            EXPECT_EQ(html.has_value(), c.errorPage) << c.name.toStdString();
            if (html) {
                EXPECT_TRUE(html->startsWith(errorPagePrefix)) << c.name.toStdString();
            }
        } catch (const vesk::MessageError& e) {
            EXPECT_EQ(e.message(), c.raised) << c.name.toStdString();
        }
        EXPECT_EQ(dialogs.lastText(), c.box) << c.name.toStdString();
    }
}

// Known status codes map to fixed texts. Any other value, including other letter case and the
// empty string, comes back unchanged.
TEST(VimisStatus, CodesAndOtherValues) {
    EXPECT_EQ(qEmdVIMIS_STATUSGetText("processed"),
              "Документ обработан и успешно принят в региональную ВИМИС");
    EXPECT_EQ(qEmdVIMIS_STATUSGetText("saved"), "Документ ждет отправки в ФВИМИС");
    EXPECT_EQ(qEmdVIMIS_STATUSGetText("not-applicable"),
              "Документ не прошел проверку форматно-логического контроля");
    EXPECT_EQ(qEmdVIMIS_STATUSGetText("FAILED"), "FAILED");
    EXPECT_EQ(qEmdVIMIS_STATUSGetText(""), "");
}

TEST_F(Viewer, VimisAnswerIsSavedAsStored) {
    const QByteArray json = "{\"status\":\"processed\",\"text\":\"Принят\"}";
    addDoc(Doc{.id = "V", .number = "12/34", .vimisStatus = "processed", .vimisText = json});
    QTemporaryDir out;

    // With the first argument true and no document, the call raises instead of showing a dialog.
    EXPECT_THROW(SaveVimisResponse(true, {}, {}, {}), vesk::MessageError);

    // An empty status means no answer has arrived yet: a message box with the caption "Сообщение"
    // is shown and no file dialog.
    SaveVimisResponse(false, "V", "12/34", "");
    EXPECT_EQ(dialogs.lastText(), "Ответ от ВИМИС еще не получен.");
    EXPECT_EQ(dialogs.shown().last().caption, "Сообщение");

    // An empty answer from the file dialog acts as a cancel, so nothing is written. The proposed
    // name comes from the document number with its slash made an underscore: "12/34" becomes
    // "12_34.json".
    dialogs.answerFile("");
    SaveVimisResponse(false, "V", "12/34", "processed");
    EXPECT_TRUE(QDir(out.path()).isEmpty());
    EXPECT_TRUE(dialogs.proposedFiles().last().endsWith("/12_34.json"))
        << "the document's number is proposed";

    // The chosen name gets ".json" appended, and the stored text is written byte for byte.
    dialogs.answerFile(out.filePath("answer"));
    SaveVimisResponse(false, "V", "12/34", "processed");
    EXPECT_EQ(readFile(out.filePath("answer.json")), json);
}

} // namespace
