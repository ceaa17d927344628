/*
 * Renders a stored document for the view and saves a document's stored texts. RenderDocument finds
 * the kind's row with FindKind and takes its TEXT_XSL stylesheet. With a stylesheet, it checks
 * that both texts are UTF-8 and passes them to TransformWithinLimits. Without one, it shows
 * NoDisplayFormPage with the decoded XML. Any raised failure on either path becomes ErrorPage. The
 * field overload reads the stored text only up to the memory limit less the stylesheet's size.
 * SaveRequestTexts writes the columns of one EMD row to files.
 */
#include "workspace/Viewer.h"

#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/FileChoice.h"
#include "core/Helpers.h"
#include "core/fb/Fb.h"
#include "workspace/XsltProcess.h"

#include <QDir>
#include <QStringDecoder>

namespace vesk::ws {

QString TransformXML(const QString& XMLContent, const QString& XSLContent) {
    // The strings are encoded to UTF-8 bytes and go through the same helper process as
    // RenderDocument, with the limits read from the settings on each call.
    return TransformWithinLimits(XMLContent.toUtf8(), XSLContent.toUtf8(), XsltLimitsFromConfig());
}

QString ErrorPage(const QString& message) {
    // The message may echo the document's own markup; it is shown as text.
    return QStringList{
        QStringLiteral(
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">"),
        QStringLiteral("<html>"),
        QStringLiteral("<head>"),
        QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"),
        QStringLiteral("<title>Ошибка</title>"),
        QStringLiteral("</head>"),
        QStringLiteral("<body>"),
        QStringLiteral("<h1>") + message.toHtmlEscaped() + QStringLiteral("</h1>"),
        QStringLiteral("</body>"),
        QStringLiteral("</html>"),
    }
        .join(QStringLiteral("\r\n"));
}

QString DecodeUtf8(const QByteArray& bytes, const QString& what) {
    // The decoder puts replacement characters in place of bad sequences and does not stop;
    // hasError then says whether any were met, so a malformed text raises instead of being shown
    // altered.
    QStringDecoder dec(QStringDecoder::Utf8);
    QString text = dec(bytes);
    if (dec.hasError())
        raise(what + QStringLiteral(" не в кодировке UTF-8"));
    return text;
}

int FindKind(const fb::Query& kinds, const QString& id) {
    if (!kinds.active())
        return -1;
    // fieldIndex gives -1 for a list without an ID column; the col >= 0 test then ends the loop at
    // once. The comparison is exact, and the first matching row wins for a repeated ID.
    const int col = kinds.fieldIndex(QStringLiteral("ID"));
    for (int row = 0; col >= 0 && row < kinds.recordCount(); ++row)
        if (kinds.at(row, col).asString() == id)
            return row;
    return -1;
}

QString NoDisplayFormPage(const QString& kindName, const QString& xml) {
    return QStringLiteral("<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>") +
           kindName.toHtmlEscaped() +
           QStringLiteral("</title><style>body{font-family:sans-serif;font-size:10pt}"
                          "pre{white-space:pre-wrap;font-size:9pt;border-top:1px solid #999;padding-top:6px}"
                          "</style></head><body><p><b>Для вида документа \u00AB") +
           kindName.toHtmlEscaped() +
           QStringLiteral("\u00BB нет формы отображения (шаблона XSL).</b><br>"
                          "Ниже показан текст документа в формате XML.</p><pre>") +
           xml.toHtmlEscaped() + QStringLiteral("</pre></body></html>");
}

namespace {

// The stylesheet of the kind's row, or nothing for a kind without one.
std::optional<QByteArray> stylesheetOf(const fb::Query& kinds, const QString& kind) {
    // An unknown kind and a NULL TEXT_XSL both give nothing and lead to withoutForm; an empty but
    // non-NULL stylesheet is returned and goes to the transformation.
    const int row = FindKind(kinds, kind);
    if (row < 0 || kinds.at(row, QStringLiteral("TEXT_XSL")).isNull())
        return std::nullopt;
    return kinds.at(row, QStringLiteral("TEXT_XSL")).asBytes();
}

// A document of a kind without a stylesheet is still there to be read: an empty pane would say
// nothing.
QString withoutForm(const fb::Query& kinds, const QString& kind, const QByteArray& text) {
    try {
        const int row = FindKind(kinds, kind);
        // An unknown kind is named by its key, since there is no NAME to show; text that is not
        // UTF-8 raises here and the catch below shows the error page instead.
        return NoDisplayFormPage(row < 0 ? kind : kinds.at(row, QStringLiteral("NAME")).asString(),
                                 DecodeUtf8(text, QStringLiteral("Текст документа")));
    } catch (const std::exception& e) {
        return ErrorPage(messageOf(e));
    }
}

// The stored bytes go to the transformation as they are: checked to be UTF-8, never decoded into
// a copy of twice their size and encoded back.
QString render(const QByteArray& text, const QByteArray& xsl, const XsltLimits& limits) {
    try {
        // The stylesheet is checked first, so when both texts are bad the message names the
        // stylesheet.
        if (!QByteArrayView(xsl).isValidUtf8())
            raise(QStringLiteral("Шаблон не в кодировке UTF-8"));
        if (!QByteArrayView(text).isValidUtf8())
            raise(QStringLiteral("Текст документа не в кодировке UTF-8"));
        return TransformWithinLimits(text, xsl, limits);
    } catch (const std::exception& e) {
        return ErrorPage(messageOf(e));
    }
}

} // namespace

std::optional<QString> RenderDocument(const fb::Query& kinds, const QString& kind, const QByteArray& text) {
    // An empty text shows nothing, before the kinds list is searched.
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> xsl = stylesheetOf(kinds, kind);
    if (!xsl)
        return withoutForm(kinds, kind, text);
    return render(text, *xsl, XsltLimitsFromConfig());
}

std::optional<QString> RenderDocument(const fb::Query& kinds, const QString& kind, const fb::Field& text) {
    if (text.isNull())
        return std::nullopt;
    const std::optional<QByteArray> xsl = stylesheetOf(kinds, kind);
    // A text larger than the memory limit could not be transformed (nor shown) within it: it is
    // refused before it is read whole.
    const XsltLimits limits = XsltLimitsFromConfig();
    // Example: with 64 MB the bound is 67108864 bytes; a 1 MB stylesheet leaves 66060288 for the
    // text, the same sum TransformWithinLimits refuses above. Without a stylesheet the text gets
    // the whole limit, and std::max keeps the bound at 0 when the stylesheet alone exceeds it.
    const qsizetype xslSize = xsl ? xsl->size() : 0;
    const std::optional<QByteArray> bytes =
        text.asBytesUpTo(std::max<qsizetype>(0, (qsizetype(limits.memoryMB) << 20) - xslSize));
    if (!bytes)
        return ErrorPage(XsltMemoryMessage(limits.memoryMB));
    // A non-NULL but empty field shows nothing, as in the byte overload.
    if (bytes->isEmpty())
        return std::nullopt;
    // A kind without a stylesheet gets only the bounded bytes too.
    if (!xsl)
        return withoutForm(kinds, kind, *bytes);
    return render(*bytes, *xsl, limits);
}

void CheckDocumentToSave(const fb::Query& list) {
    if (!list.active() || list.isEmpty())
        raise(QStringLiteral("В списке нет документов: сохранять в PDF нечего."));
}

QString ChoosePdfFile(const QString& documentNumber) {
    return chooseFileToWrite(QStringLiteral("Сохранение текста ЭМД в PDF"), documentNumber,
                             QStringLiteral("Файлы PDF (*.pdf);;Все файлы (*.*)"), QStringLiteral("pdf"));
}

QStringList SaveRequestTexts(const QString& folder, const QString& id) {
    WaitCursor wait;
    // Reads through the shared database connection and transaction of DM.
    fb::Query q(DM->Database, DM->Transaction);
    q.setSql(QStringLiteral("SELECT * FROM EMD WHERE id=:ID"));
    q.setParam(QStringLiteral("ID"), id);
    q.open();
    if (q.isEmpty())
        raise(QStringLiteral("Запись не найдена!"));
    // XML is written even when NULL; the other columns only when they hold a value. Files are
    // written and listed in this table's order.
    const struct {
        const char* column;
        const char* file;
        bool always;
    } files[] = {{"XML", "registerDocumentRequest.xml", true},
                 {"TEXT", "EMD.xml", false},
                 {"SYNC_RESPONSE", "registerDocumentResponse.xml", false},
                 {"TEXT_RESPONSE", "registerDocumentResult.xml", false}};
    const QDir dir(folder);
    QStringList written;
    for (const auto& f : files) {
        const fb::Field field = q.field(QString::fromLatin1(f.column));
        if (f.always || !field.isNull()) {
            WriteFileBytes(dir.filePath(QString::fromLatin1(f.file)), field.asBytes());
            written << QString::fromLatin1(f.file);
        }
    }
    // The message names only the files written here, in table order.
    ui().inform(QStringLiteral("В папку \"%1\" сохранены файлы: %2.")
                    .arg(QDir::toNativeSeparators(folder), written.join(QStringLiteral(", "))));
    return written;
}

} // namespace vesk::ws
