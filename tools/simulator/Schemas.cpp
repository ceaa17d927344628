/*
 * Validates a document's text first against the XSD of its kind and then against that kind's
 * format-logic rules. check returns the schema refusal alone when there is one, and otherwise the
 * rule violations. compiled() loads a schema and its validation context lazily and keeps them in
 * kinds_. A kind that cannot be loaded also keeps an entry there, a null one, so it is neither
 * retried nor logged again. During parsing and validation a Quiet guard sends libxml2 errors to a
 * FirstError collector and blocks network entity loading, then restores the previous handlers when
 * it goes out of scope.
 */
#include "tools/simulator/Schemas.h"

#include "core/XmlCatalogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

namespace simulator {

namespace {

// The first error libxml2 reports, as the register words its structure errors: line, element,
// message.
struct FirstError {
    QString text;
    // Warnings and every error after the first are ignored, and the kept text reads like "строка
    // 12, элемент <title>: message".
    static void take(void* self, xmlErrorPtr e) {
        auto* first = static_cast<FirstError*>(self);
        if (!first || !e || e->level < XML_ERR_ERROR || !first->text.isEmpty())
            return;
        first->text = QStringLiteral("строка %1").arg(e->line);
        if (e->node && static_cast<xmlNode*>(e->node)->type == XML_ELEMENT_NODE)
            first->text +=
                QStringLiteral(", элемент <") +
                QString::fromUtf8(reinterpret_cast<const char*>(static_cast<xmlNode*>(e->node)->name)) +
                QStringLiteral(">");
        // simplified folds libxml2's multi-line messages into a single line.
        first->text += QStringLiteral(": ") + QString::fromUtf8(e->message ? e->message : "").simplified();
    }
};

// While one lives, libxml2 reports to `first` and reads nothing from the network.
class Quiet {
public:
    // Saves the global error handler and entity loader before replacing them; the destructor puts
    // them back, and copying is deleted so that they are restored exactly once.
    explicit Quiet(FirstError& first)
        : context_(xmlStructuredErrorContext), handler_(xmlStructuredError),
          loader_(xmlGetExternalEntityLoader()) {
        vesk::refuseXmlCatalogs();
        xmlSetStructuredErrorFunc(&first, &FirstError::take);
        // Network URLs are refused, while local files such as the schemas a CDA.xsd includes can
        // still be read.
        xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
    }
    ~Quiet() {
        xmlSetExternalEntityLoader(loader_);
        xmlSetStructuredErrorFunc(context_, handler_);
    }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    void* context_;
    xmlStructuredErrorFunc handler_;
    xmlExternalEntityLoader loader_;
};

const QString Refusal = QStringLiteral("Документ не соответствует схеме СЭМД: ");

} // namespace

// The validation context is freed before the schema it was created from.
struct Schemas::Compiled {
    xmlSchemaPtr schema = nullptr;
    xmlSchemaValidCtxtPtr valid = nullptr;
    ~Compiled() {
        if (valid)
            xmlSchemaFreeValidCtxt(valid);
        if (schema)
            xmlSchemaFree(schema);
    }
};

// The register's own limits are not ours: a rules file of a hundred patterns takes a few seconds
// to compile on a busy machine.
constexpr vesk::RulesLimits RegisterLimits{120, 1024};

Schemas::Schemas(QString folder, Log log)
    : folder_(std::move(folder)), log_(std::move(log)),
      rules_(std::make_unique<vesk::RulesCatalog>(folder_, RegisterLimits)) {}

Schemas::~Schemas() = default;

Schemas::Compiled* Schemas::compiled(const QString& kind) {
    if (const auto it = kinds_.find(kind); it != kinds_.end())
        return it->second.get();
    // The map entry is created before any check, so a rejected name, a missing file or a parse
    // failure leaves a cached null entry.
    std::unique_ptr<Compiled>& c = kinds_[kind];
    // The pattern allows no slash and no leading dot, so a kind such as "../x" cannot reach
    // outside the folder; "1.2" is accepted.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
    const QString file = QDir(folder_).filePath(kind + QStringLiteral("/CDA.xsd"));
    if (!plain.match(kind).hasMatch() || !QFileInfo::exists(file))
        return nullptr;
    FirstError error;
    const Quiet quiet(error);
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(QFile::encodeName(file).constData());
    xmlSchemaSetParserStructuredErrors(parser, &FirstError::take, &error);
    xmlSchemaPtr schema = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
    if (!schema) {
        log_(QStringLiteral("схема ") + file + QStringLiteral(" не загружена, вид ") + kind +
             QStringLiteral(" не проверяется: ") + error.text);
        return nullptr;
    }
    c = std::make_unique<Compiled>();
    c->schema = schema;
    // One validation context is reused for every document of the kind; if it cannot be created,
    // schemaCheck treats the kind as having no schema.
    c->valid = xmlSchemaNewValidCtxt(schema);
    return c.get();
}

QList<Failure> Schemas::check(const QString& kind, const QByteArray& text) {
    if (const std::optional<Failure> refused = schemaCheck(kind, text))
        return {*refused};
    return rulesCheck(kind, text);
}

// The register's format-logic control refuses with every rule broken, each an error of its own.
QList<Failure> Schemas::rulesCheck(const QString& kind, const QByteArray& text) {
    // A kind whose rules could not be checked is logged and passes; otherwise each violation
    // becomes its own FLK_VALIDATION_ERROR.
    const vesk::RulesVerdict v = rules_->check(kind, text);
    if (v.state == vesk::RulesVerdict::State::NotChecked) {
        log_(QStringLiteral("вид ") + kind + QStringLiteral(" не проверен по правилам ФЛК: ") + v.reason);
        return {};
    }
    QList<Failure> failures;
    for (const vesk::RulesViolation& violation : v.violations)
        failures.append({QStringLiteral("FLK_VALIDATION_ERROR"), violation.text});
    return failures;
}

std::optional<Failure> Schemas::schemaCheck(const QString& kind, const QByteArray& text) {
    Compiled* c = compiled(kind);
    if (!c || !c->valid)
        return std::nullopt;
    FirstError error;
    const Quiet quiet(error);
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(text.constData(), int(text.size()), nullptr, nullptr, XML_PARSE_NONET), xmlFreeDoc);
    if (!doc)
        return Failure{QStringLiteral("XML_PARSE_ERROR"),
                       Refusal + QStringLiteral("текст документа не является документом XML (") + error.text +
                           QStringLiteral(")")};
    // The handlers are attached only for this call and cleared afterwards, so the cached context
    // never keeps pointing at this stack-local FirstError.
    xmlSchemaSetValidStructuredErrors(c->valid, &FirstError::take, &error);
    const int rc = xmlSchemaValidateDoc(c->valid, doc.get());
    xmlSchemaSetValidStructuredErrors(c->valid, nullptr, nullptr);
    // Any non-zero result refuses, with the first error that was recorded.
    if (rc == 0)
        return std::nullopt;
    return Failure{QStringLiteral("SCHEMA_VALIDATION_ERROR"), Refusal + error.text};
}

} // namespace simulator
