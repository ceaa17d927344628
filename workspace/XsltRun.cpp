#include "workspace/XsltRun.h"

#include "core/XmlCatalogs.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <memory>

namespace vesk::xslt {

namespace {

// Collects what libxml2 and libxslt report during one call and restores the handlers after it.
// A stylesheet may report without end (xsl:message in a loop): the first lines are what a
// person reads, and only they are kept.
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

    std::string text(const char* fallback) const {
        const auto first = buffer_.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            return fallback;
        return buffer_.substr(first, buffer_.find_last_not_of(" \t\r\n") - first + 1);
    }

private:
    static constexpr std::size_t kept = 4096;

    static void generic(void* ctx, const char* fmt, ...) {
        auto* self = static_cast<ErrorCollector*>(ctx);
        if (self->buffer_.size() >= kept)
            return;
        char buf[2048];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        self->buffer_.append(buf, std::min(std::strlen(buf), kept - self->buffer_.size()));
    }
    std::string buffer_;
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
        refuseXmlCatalogs();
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

// The texts arrive decoded, so their own encoding declarations no longer apply. No network, no
// DTD loading, no entity substitution: a document is only its own text.
DocPtr parse(const std::string& utf8) {
    if (utf8.size() > std::size_t(INT32_MAX))
        return nullptr;
    DocPtr doc(
        xmlReadMemory(utf8.data(), int(utf8.size()), nullptr, "UTF-8", XML_PARSE_NONET | XML_PARSE_NOCDATA));
    if (doc && !xmlDocGetRootElement(doc.get()))
        doc.reset();
    return doc;
}

Result failure(const ErrorCollector& errors, const char* fallback) {
    return {false, errors.text(fallback), {}};
}

} // namespace

Result run(const std::string& xml, const std::string& xsl) {
    ErrorCollector errors;
    const NothingLoads nothingLoads;
    DocPtr doc = parse(xml);
    if (!doc)
        return failure(errors, "Документ не является документом XML");
    DocPtr xslDoc = parse(xsl);
    if (!xslDoc)
        return failure(errors, "Шаблон не является документом XML");
    std::unique_ptr<xsltStylesheet, StyleFree> style(xsltParseStylesheetDoc(xslDoc.get()));
    if (!style)
        return failure(errors, "Шаблон не является таблицей стилей XSLT");
    (void)xslDoc.release(); // owned by the stylesheet now
    std::unique_ptr<xsltTransformContext, ContextFree> ctxt(xsltNewTransformContext(style.get(), doc.get()));
    if (!ctxt)
        return failure(errors, "Ошибка преобразования документа");
    nothingLoads.apply(ctxt.get());
    DocPtr out(xsltApplyStylesheetUser(style.get(), doc.get(), nullptr, nullptr, nullptr, ctxt.get()));
    if (!out || ctxt->state != XSLT_STATE_OK)
        return failure(errors, "Ошибка преобразования документа");
    xmlChar* bytes = nullptr;
    int len = 0;
    if (xsltSaveResultToString(&bytes, &len, out.get(), style.get()) != 0)
        return failure(errors, "Ошибка преобразования документа");
    Result r{true, std::string(bytes ? reinterpret_cast<const char*>(bytes) : "", std::size_t(len)),
             style->encoding ? reinterpret_cast<const char*>(style->encoding) : ""};
    xmlFree(bytes);
    return r;
}

} // namespace vesk::xslt
