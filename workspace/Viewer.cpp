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
    QStringDecoder dec(QStringDecoder::Utf8);
    QString text = dec(bytes);
    if (dec.hasError())
        raise(what + QStringLiteral(" не в кодировке UTF-8"));
    return text;
}

int FindKind(const fb::Query& kinds, const QString& id) {
    if (!kinds.active())
        return -1;
    const int col = kinds.fieldIndex(QStringLiteral("ID"));
    for (int row = 0; col >= 0 && row < kinds.recordCount(); ++row)
        if (kinds.at(row, col).asString() == id)
            return row;
    return -1;
}

namespace {

// The stylesheet of the kind's row, or nothing for a kind without one.
std::optional<QByteArray> stylesheetOf(const fb::Query& kinds, const QString& kind) {
    const int row = FindKind(kinds, kind);
    if (row < 0 || kinds.at(row, QStringLiteral("TEXT_XSL")).isNull())
        return std::nullopt;
    return kinds.at(row, QStringLiteral("TEXT_XSL")).asBytes();
}

// The stored bytes go to the transformation as they are: checked to be UTF-8, never decoded into
// a copy of twice their size and encoded back.
QString render(const QByteArray& text, const QByteArray& xsl, const XsltLimits& limits) {
    try {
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
    const std::optional<QByteArray> xsl = stylesheetOf(kinds, kind);
    if (!xsl || text.isEmpty())
        return std::nullopt;
    return render(text, *xsl, XsltLimitsFromConfig());
}

std::optional<QString> RenderDocument(const fb::Query& kinds, const QString& kind, const fb::Field& text) {
    const std::optional<QByteArray> xsl = stylesheetOf(kinds, kind);
    if (!xsl || text.isNull())
        return std::nullopt;
    // A text larger than the memory limit could not be transformed within it: it is refused
    // before it is read whole.
    const XsltLimits limits = XsltLimitsFromConfig();
    const std::optional<QByteArray> bytes =
        text.asBytesUpTo(std::max<qsizetype>(0, (qsizetype(limits.memoryMB) << 20) - xsl->size()));
    if (!bytes)
        return ErrorPage(XsltMemoryMessage(limits.memoryMB));
    if (bytes->isEmpty())
        return std::nullopt;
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

void SaveRequestTexts(const QString& folder, const QString& id) {
    WaitCursor wait;
    fb::Query q(DM->Database, DM->Transaction);
    q.setSql(QStringLiteral("SELECT * FROM EMD WHERE id=:ID"));
    q.setParam(QStringLiteral("ID"), id);
    q.open();
    if (q.isEmpty())
        raise(QStringLiteral("Запись не найдена!"));
    const struct {
        const char* column;
        const char* file;
        bool always;
    } files[] = {{"XML", "registerDocumentRequest.xml", true},
                 {"TEXT", "EMD.xml", false},
                 {"SYNC_RESPONSE", "registerDocumentResponse.xml", false},
                 {"TEXT_RESPONSE", "registerDocumentResult.xml", false}};
    const QDir dir(folder);
    for (const auto& f : files) {
        const fb::Field field = q.field(QString::fromLatin1(f.column));
        if (f.always || !field.isNull())
            WriteFileBytes(dir.filePath(QString::fromLatin1(f.file)), field.asBytes());
    }
}

} // namespace vesk::ws
