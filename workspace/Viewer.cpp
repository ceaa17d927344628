#include "workspace/Viewer.h"

#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <memory>

namespace vesk::ws {

namespace {

// Collects what libxml2 and libxslt report during one call and restores the handlers after it.
class ErrorCollector {
public:
    ErrorCollector() {
        xmlSetGenericErrorFunc(this, &ErrorCollector::generic);
        xsltSetGenericErrorFunc(this, &ErrorCollector::generic);
    }
    ~ErrorCollector() {
        xmlSetGenericErrorFunc(nullptr, nullptr);
        xsltSetGenericErrorFunc(nullptr, nullptr);
    }
    ErrorCollector(const ErrorCollector&) = delete;
    ErrorCollector& operator=(const ErrorCollector&) = delete;

    QString text(const QString& fallback) const {
        const QString t = QString::fromUtf8(buffer_).trimmed();
        return t.isEmpty() ? fallback : t;
    }

private:
    static void generic(void* ctx, const char* fmt, ...) {
        char buf[2048];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        static_cast<ErrorCollector*>(ctx)->buffer_ += buf;
    }
    QByteArray buffer_;
};

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct StyleFree {
    void operator()(xsltStylesheet* s) const { xsltFreeStylesheet(s); }
};
struct ContextFree {
    void operator()(xsltTransformContext* c) const { xsltFreeTransformContext(c); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// Stylesheets come from the shared database and documents from other systems: while one is
// parsed and applied, nothing may be read, written or fetched on their behalf. xsl:import,
// xsl:include and document() go through the stylesheet loader, external entities and DTDs
// through the entity loader; both refuse, and the security preferences say the same.
class NothingLoads {
public:
    NothingLoads() : prefs_(xsltNewSecurityPrefs()), previousEntities_(xmlGetExternalEntityLoader()) {
        for (auto opt : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                         XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
            xsltSetSecurityPrefs(prefs_, opt, xsltSecurityForbid);
        previousDefault_ = xsltGetDefaultSecurityPrefs();
        xsltSetDefaultSecurityPrefs(prefs_);
        xsltSetLoaderFunc(&refuseDocument);
        xmlSetExternalEntityLoader(&refuseEntity);
    }
    ~NothingLoads() {
        xmlSetExternalEntityLoader(previousEntities_);
        xsltSetLoaderFunc(nullptr);
        xsltSetDefaultSecurityPrefs(previousDefault_);
        xsltFreeSecurityPrefs(prefs_);
    }
    NothingLoads(const NothingLoads&) = delete;
    NothingLoads& operator=(const NothingLoads&) = delete;

    void apply(xsltTransformContext* ctxt) const { xsltSetCtxtSecurityPrefs(prefs_, ctxt); }

private:
    static xmlDoc* refuseDocument(const xmlChar* uri, xmlDict*, int, void*, xsltLoadType) {
        xsltGenericError(xsltGenericErrorContext, "Загрузка \"%s\" из шаблона запрещена\n",
                         uri ? reinterpret_cast<const char*>(uri) : "");
        return nullptr;
    }
    static xmlParserInput* refuseEntity(const char* url, const char*, xmlParserCtxt* ctxt) {
        xmlGenericError(xmlGenericErrorContext, "Загрузка внешнего объекта \"%s\" запрещена\n",
                        url ? url : "");
        (void)ctxt;
        return nullptr;
    }

    xsltSecurityPrefs* prefs_;
    xsltSecurityPrefs* previousDefault_ = nullptr;
    xmlExternalEntityLoader previousEntities_;
};

// The texts arrive decoded, so their own encoding declarations no longer apply.
DocPtr parse(const QByteArray& utf8, ErrorCollector& errors, const QString& what) {
    // No network, no DTD loading, no entity substitution: a document is only its own text.
    xmlDoc* doc = xmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOCDATA);
    if (!doc || !xmlDocGetRootElement(doc)) {
        xmlFreeDoc(doc);
        raise(errors.text(what));
    }
    return DocPtr(doc);
}

QString outputText(const xmlChar* out, int len, const xsltStylesheet* style) {
    const QByteArray bytes(reinterpret_cast<const char*>(out), len);
    const char* enc = style->encoding ? reinterpret_cast<const char*>(style->encoding) : "UTF-8";
    QStringDecoder dec(enc);
    return dec.isValid() ? QString(dec(bytes)) : QString::fromUtf8(bytes);
}

} // namespace

QString TransformXML(const QString& XMLContent, const QString& XSLContent) {
    ErrorCollector errors;
    const NothingLoads nothingLoads;
    DocPtr xml = parse(XMLContent.toUtf8(), errors, QStringLiteral("Документ не является документом XML"));
    DocPtr xslDoc = parse(XSLContent.toUtf8(), errors, QStringLiteral("Шаблон не является документом XML"));
    std::unique_ptr<xsltStylesheet, StyleFree> style(xsltParseStylesheetDoc(xslDoc.get()));
    if (!style)
        raise(errors.text(QStringLiteral("Шаблон не является таблицей стилей XSLT")));
    (void)xslDoc.release(); // owned by the stylesheet now
    std::unique_ptr<xsltTransformContext, ContextFree> ctxt(xsltNewTransformContext(style.get(), xml.get()));
    nothingLoads.apply(ctxt.get());
    DocPtr result(xsltApplyStylesheetUser(style.get(), xml.get(), nullptr, nullptr, nullptr, ctxt.get()));
    const bool failed = !result || ctxt->state != XSLT_STATE_OK;
    if (failed)
        raise(errors.text(QStringLiteral("Ошибка преобразования документа")));
    xmlChar* out = nullptr;
    int len = 0;
    if (xsltSaveResultToString(&out, &len, result.get(), style.get()) != 0)
        raise(errors.text(QStringLiteral("Ошибка преобразования документа")));
    QString html = outputText(out, len, style.get());
    xmlFree(out);
    return html;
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

std::optional<QString> RenderDocument(const fb::Query& kinds, const QString& kind, const QByteArray& text) {
    const int row = FindKind(kinds, kind);
    if (row < 0 || kinds.at(row, QStringLiteral("TEXT_XSL")).isNull() || text.isEmpty())
        return std::nullopt;
    try {
        const QString xsl =
            DecodeUtf8(kinds.at(row, QStringLiteral("TEXT_XSL")).asBytes(), QStringLiteral("Шаблон"));
        return TransformXML(DecodeUtf8(text, QStringLiteral("Текст документа")), xsl);
    } catch (const std::exception& e) {
        return ErrorPage(messageOf(e));
    }
}

void CheckDocumentToSave(const fb::Query& list) {
    if (!list.active() || list.isEmpty())
        raise(QStringLiteral("В списке нет документов: сохранять в PDF нечего."));
}

QString ChoosePdfFile() {
    static QString lastFile;
    QString pdf = ui().chooseSaveFile(QStringLiteral("Сохранение текста ЭМД в PDF"), lastFile,
                                      QStringLiteral("Файлы PDF (*.pdf);;Все файлы (*.*)"));
    if (pdf.isEmpty())
        return {};
    if (QFileInfo(pdf).suffix().isEmpty())
        pdf += QStringLiteral(".pdf");
    lastFile = pdf;
    return pdf;
}

void WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        raise(QStringLiteral("Не удалось записать файл \"%1\":\r\n%2")
                  .arg(QDir::toNativeSeparators(path), f.errorString()));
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
