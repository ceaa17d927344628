/*
 * Validates document texts with libxml2 against per-kind CDA.xsd schemas kept under one folder.
 * SchemaCatalog compiles a kind's schema on first use and keeps the compiled schema, its
 * validation context or the reason it is unusable in kinds_ for later checks. During compilation,
 * Capture routes libxml2's reports into Reports and LoadsOnlyInside limits file loading to the
 * schema folder. Schemas() rebuilds the catalog when the SchemaFolder setting changes;
 * RegisterRefusal and DocumentSchemaStatus put the schema verdict before the format-logic rules,
 * and PassedOver groups refused documents by reason for one message.
 */
#include "workspace/SchemaCheck.h"

#include "core/Clock.h"
#include "core/Dialogs.h"
#include "core/IBErrDlg.h"
#include "core/RulesCheck.h"
#include "core/Settings.h"
#include "core/XmlCatalogs.h"
#include "core/fb/Fb.h"
#include "workspace/SchemaMessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

namespace vesk::ws {

namespace {

const QString SchemaFileName = QStringLiteral("CDA.xsd");

QString shown(const QString& path) {
    return QStringLiteral("\"") + QDir::toNativeSeparators(path) + QStringLiteral("\"");
}

// One report of libxml2, reduced to what a person reads.
struct Report {
    bool error = false;
    QString file;
    int line = 0;
    QString element;
    QString message;
};

// What libxml2 reports during one compilation, parse or validation, in order; nothing reaches
// the terminal.
class Reports {
public:
    // The libxml2 structured-error callback; self is the registered Reports. Errors and fatal
    // errors count as errors, lower levels as warnings; an element name is kept only for element
    // nodes.
    static void take(void* self, xmlErrorPtr e) {
        if (!self || !e)
            return;
        Report r;
        r.error = e->level >= XML_ERR_ERROR;
        r.file = QString::fromUtf8(e->file ? e->file : "");
        r.line = e->line;
        if (e->node && static_cast<xmlNode*>(e->node)->type == XML_ELEMENT_NODE)
            r.element =
                QString::fromUtf8(reinterpret_cast<const char*>(static_cast<xmlNode*>(e->node)->name));
        r.message = QString::fromUtf8(e->message ? e->message : "").simplified();
        static_cast<Reports*>(self)->all_.append(r);
    }

    // The first error, else the first warning; nullptr when nothing was reported.
    const Report* first() const {
        // An error wins over an earlier warning: with reports warning, error, error, the first
        // error (the second report) is returned.
        for (const Report& r : all_)
            if (r.error)
                return &r;
        return all_.isEmpty() ? nullptr : &all_.first();
    }

private:
    QList<Report> all_;
};

// While one lives, every report of libxml2 on this thread goes to `reports`.
class Capture {
public:
    // The handler and context in force are saved here and restored by the destructor, so whoever
    // had them before gets them back.
    explicit Capture(Reports& reports) : context_(xmlStructuredErrorContext), handler_(xmlStructuredError) {
        xmlSetStructuredErrorFunc(&reports, &Reports::take);
    }
    ~Capture() { xmlSetStructuredErrorFunc(context_, handler_); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

private:
    void* context_;
    xmlStructuredErrorFunc handler_;
};

bool inside(const QString& path, const QString& root) {
    // A prefix test with the separator added, so a root /a/schemas does not admit
    // /a/schemas2/x.xsd.
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

// A local file named by a loader's argument: a path or a file: URL. Empty for anything else,
// a network address above all.
QString localFile(const QString& target) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (target.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(target).toLocalFile();
    if (scheme.match(target).hasMatch())
        return {};
    return target;
}

// While one lives, libxml2 loads files only from inside the schema folder: the schemas' own
// files, their includes and imports. Anything else, another folder or a network address, is
// refused and the first refusal remembered.
class LoadsOnlyInside {
public:
    // The previous loader is saved for the destructor; catalogs are refused first so none
    // redirects a load, and active() makes this object reachable from the static callback.
    explicit LoadsOnlyInside(const QString& root) : root_(root), previous_(xmlGetExternalEntityLoader()) {
        refuseXmlCatalogs();
        active() = this;
        xmlSetExternalEntityLoader(&load);
    }
    ~LoadsOnlyInside() {
        xmlSetExternalEntityLoader(previous_);
        active() = nullptr;
    }
    LoadsOnlyInside(const LoadsOnlyInside&) = delete;
    LoadsOnlyInside& operator=(const LoadsOnlyInside&) = delete;

    const QString& refused() const { return refused_; }

private:
    // Holds the most recently constructed instance until its destructor clears it; load() returns
    // nullptr while it is empty.
    static LoadsOnlyInside*& active() {
        static LoadsOnlyInside* current = nullptr;
        return current;
    }

    static xmlParserInputPtr load(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
        LoadsOnlyInside* self = active();
        if (!self)
            return nullptr;
        const QString target = QString::fromUtf8(url ? url : "");
        const QString file = localFile(target);
        if (file.isEmpty())
            return self->refuse(QStringLiteral("загрузка по сетевому адресу ") + shown(target) +
                                QStringLiteral(" запрещена"));
        const QFileInfo fi(file);
        // Existing files are resolved with symbolic links followed, so a link inside the folder
        // pointing outside is refused; a missing file is judged by its cleaned absolute path.
        const QString real = fi.exists() ? fi.canonicalFilePath() : QDir::cleanPath(fi.absoluteFilePath());
        if (!inside(real, self->root_)) {
            const QString leadsTo = real == QDir::cleanPath(fi.absoluteFilePath())
                                        ? QString()
                                        : QStringLiteral(" (ссылка на ") + shown(real) + QStringLiteral(")");
            return self->refuse(QStringLiteral("загрузка файла ") + shown(file) + leadsTo +
                                QStringLiteral(" вне папки схем запрещена"));
        }
        // The file checked is the file opened: no catalog, no other loader in between.
        (void)id;
        return xmlNewInputFromFile(ctxt, QFile::encodeName(real).constData());
    }

    xmlParserInputPtr refuse(const QString& why) {
        // Only the first refusal is kept; later ones still fail their loads but do not replace the
        // message.
        if (refused_.isEmpty())
            refused_ = why;
        return nullptr;
    }

    QString root_;
    xmlExternalEntityLoader previous_;
    QString refused_;
};

QString compileReport(const Report& r, const QString& mainFile) {
    QString where;
    // The file is named only when the report comes from a file other than the compiled schema,
    // e.g. an included one; a line of 0 is left out.
    if (!r.file.isEmpty() && QFileInfo(r.file) != QFileInfo(mainFile))
        where = QStringLiteral("файл ") + shown(r.file) + QStringLiteral(", ");
    if (r.line > 0)
        where += QStringLiteral("строка %1: ").arg(r.line);
    return where + r.message;
}

QString validationReport(const Report& r) {
    QString where = QStringLiteral("строка %1").arg(r.line);
    if (!r.element.isEmpty())
        where += QStringLiteral(", элемент <") + r.element + QStringLiteral(">");
    return where + QStringLiteral(": ") + RussianSchemaMessage(r.message);
}

// The user reads why in Russian; libxml2's own words go to the error log, once a run each, for
// whoever mends the producing system.
void logOriginal(const QString& kind, const Report& r) {
    // Duplicates are judged by the whole entry text (kind, line and message), so an identical
    // report is logged once per process run.
    static QSet<QString> logged;
    const QString entry =
        QStringLiteral("Проверка по схеме СЭМД вида %1, строка %2: %3").arg(kind).arg(r.line).arg(r.message);
    if (logged.contains(entry))
        return;
    logged.insert(entry);
    WriteErrorLog(QLocale().toString(now(), QLocale::ShortFormat) + QStringLiteral(": ") + entry);
}

// Kind IDs come from the shared database: only a plain name may become a folder name.
bool plainName(const QString& kind) {
    // Letters, digits, underscore and hyphen, with dots allowed after the first character: a kind
    // such as ".." or one with a slash cannot leave the folder.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
    return plain.match(kind).hasMatch();
}

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

} // namespace

// Kept per kind in kinds_ for the catalog's life; both pointers are freed by the destructor, the
// validation context first.
struct SchemaCatalog::Compiled {
    QString file;    // empty: the kind has no schema
    QString failure; // why the schema cannot be used
    xmlSchemaPtr schema = nullptr;
    xmlSchemaValidCtxtPtr valid = nullptr;

    ~Compiled() {
        if (valid)
            xmlSchemaFreeValidCtxt(valid);
        if (schema)
            xmlSchemaFree(schema);
    }
};

// A missing folder is a problem only when configured; a missing default folder just leaves root_
// empty, so no kind has a schema and nothing is reported.
SchemaCatalog::SchemaCatalog(const QString& folder, bool configured)
    : folder_(folder), configured_(configured) {
    const QFileInfo fi(folder);
    const QString after = QStringLiteral(". Документы подписываются без проверки по схемам.");
    if (!fi.exists()) {
        if (configured)
            problem_ = QStringLiteral("Папка схем СЭМД ") + shown(folder) +
                       QStringLiteral(", указанная в настройке SchemaFolder, не найдена") + after;
    } else if (!fi.isDir()) {
        problem_ = QStringLiteral("Папка схем СЭМД ") + shown(folder) +
                   QStringLiteral(" не является папкой") + after;
    } else if (!fi.isReadable() || !fi.isExecutable()) {
        problem_ = QStringLiteral("Папка схем СЭМД ") + shown(folder) +
                   QStringLiteral(" недоступна для чтения") + after;
    } else {
        root_ = fi.canonicalFilePath();
    }
}

SchemaCatalog::~SchemaCatalog() = default;

QString SchemaCatalog::schemaFile(const QString& kind) const {
    // No usable folder or an unsafe kind name means no schema. The path is built from folder_ as
    // given, while loads are checked against the canonical root_.
    if (root_.isEmpty() || !plainName(kind))
        return {};
    const QString file = QDir(folder_).filePath(kind + QLatin1Char('/') + SchemaFileName);
    return QFileInfo::exists(file) ? QFileInfo(file).absoluteFilePath() : QString();
}

bool SchemaCatalog::hasSchema(const QString& kind) {
    return !compiled(kind).file.isEmpty();
}

bool SchemaCatalog::takeProblemToShow() {
    // True only once per catalog and only when there is a problem, so the warning appears a single
    // time until Schemas() builds a new catalog.
    if (problem_.isEmpty() || problemShown_)
        return false;
    problemShown_ = true;
    return true;
}

SchemaCatalog::Compiled& SchemaCatalog::compiled(const QString& kind) {
    // operator[] inserts an empty pointer for a new kind; an existing entry, failed ones included,
    // is returned without compiling again.
    std::unique_ptr<Compiled>& c = kinds_[kind];
    if (c)
        return *c;
    c = std::make_unique<Compiled>();
    c->file = schemaFile(kind);
    if (c->file.isEmpty())
        return *c;
    auto unusable = [&](const QString& why) {
        c->failure = QStringLiteral("Схема СЭМД ") + shown(c->file) + QStringLiteral(" не загружена: ") + why;
    };
    if (!QFileInfo(c->file).isReadable()) {
        unusable(QStringLiteral("файл недоступен для чтения"));
        return *c;
    }
    Reports reports;
    QString refused;
    {
        const Capture capture(reports);
        const LoadsOnlyInside loads(root_);
        // Created inside the scope of both guards, so the schema and every include or import it
        // pulls in go through the limited loader and the captured reports.
        xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(QFile::encodeName(c->file).constData());
        xmlSchemaSetParserStructuredErrors(parser, &Reports::take, &reports);
        c->schema = xmlSchemaParse(parser);
        xmlSchemaFreeParserCtxt(parser);
        refused = loads.refused();
    }
    // A schema compiled without a part it was not allowed to load is not the published one.
    if (!refused.isEmpty() || !c->schema) {
        if (c->schema)
            xmlSchemaFree(c->schema);
        c->schema = nullptr;
        const Report* first = reports.first();
        // A refused load takes precedence in the message, then the first captured report, then a
        // generic text.
        unusable(!refused.isEmpty() ? refused
                 : first            ? compileReport(*first, c->file)
                                    : QStringLiteral("схема не компилируется"));
        return *c;
    }
    c->valid = xmlSchemaNewValidCtxt(c->schema);
    if (!c->valid)
        unusable(QStringLiteral("недостаточно памяти"));
    return *c;
}

SchemaVerdict SchemaCatalog::check(const QString& kind, _xmlDoc* doc) {
    Compiled& c = compiled(kind);
    if (c.file.isEmpty())
        return {};
    if (!c.failure.isEmpty())
        return {SchemaVerdict::State::SchemaUnusable, c.failure};
    Reports reports;
    // Attached for this call and detached after it, because the context is reused and later
    // reports must not reach a Reports object that no longer exists.
    xmlSchemaSetValidStructuredErrors(c.valid, &Reports::take, &reports);
    const int rc = xmlSchemaValidateDoc(c.valid, doc);
    xmlSchemaSetValidStructuredErrors(c.valid, nullptr, nullptr);
    // Any nonzero result is a mismatch; when nothing was reported, the code itself is shown.
    if (rc == 0)
        return {SchemaVerdict::State::Matches, {}};
    const Report* first = reports.first();
    if (first)
        logOriginal(kind, *first);
    return {SchemaVerdict::State::Mismatch,
            first ? validationReport(*first)
                  : QStringLiteral("проверка по схеме не завершена (код %1)").arg(rc)};
}

SchemaVerdict SchemaCatalog::check(const QString& kind, const QByteArray& text) {
    const Compiled& c = compiled(kind);
    if (c.file.isEmpty())
        return {};
    if (!c.failure.isEmpty())
        return {SchemaVerdict::State::SchemaUnusable, c.failure};
    // The text as the register reads it: its own encoding declaration holds; nothing is loaded
    // on its behalf and its entities stay as they are.
    Reports reports;
    std::unique_ptr<xmlDoc, DocFree> doc;
    {
        const Capture capture(reports);
        refuseXmlCatalogs();
        // Parsed inside the capture so its errors are collected; DocFree releases the document
        // when doc leaves scope, on the mismatch return as well.
        doc.reset(xmlReadMemory(text.constData(), int(text.size()), nullptr, nullptr, XML_PARSE_NONET));
    }
    // A text that does not parse or has no root element is a mismatch, with the line of the first
    // report when there is one.
    if (!doc || !xmlDocGetRootElement(doc.get())) {
        const Report* first = reports.first();
        QString why = QStringLiteral("текст документа не является документом XML");
        if (first) {
            logOriginal(kind, *first);
            why += QStringLiteral(" (строка %1)").arg(first->line);
        }
        return {SchemaVerdict::State::Mismatch, why};
    }
    return check(kind, doc.get());
}

QString DefaultSchemaFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/VESK/schemas/");
}

SchemaCatalog& Schemas() {
    static std::unique_ptr<SchemaCatalog> current;
    // The setting is read on each call; an empty value falls back to the default folder, marked as
    // not configured.
    QString folder = settingFolder(Setting::SchemaFolder);
    const bool configured = !folder.isEmpty();
    if (!configured)
        folder = DefaultSchemaFolder();
    // A new catalog, discarding compiled schemas, is built only when the folder or the configured
    // flag changes; otherwise the same one is returned.
    if (!current || current->folder() != folder || current->configured() != configured)
        current = std::make_unique<SchemaCatalog>(folder, configured);
    return *current;
}

QString SchemaRefusal(const SchemaVerdict& verdict) {
    if (verdict.state == SchemaVerdict::State::Mismatch)
        return QStringLiteral("Документ не соответствует схеме СЭМД: ") + verdict.message;
    return verdict.message;
}

QString DocumentSchemaStatus(const fb::Query& list) {
    // No current row gives an empty status; a folder problem is shown in place of any document
    // status.
    if (!list.active() || list.isEmpty() || list.recNo() < 0)
        return {};
    SchemaCatalog& schemas = Schemas();
    if (!schemas.problem().isEmpty())
        return schemas.problem();
    const QString kind = list.field(QStringLiteral("KIND")).asString();
    // Kinds with neither a schema nor rules are not checked; otherwise the schema's refusal wins
    // and the rules are consulted only when it passes.
    if (!schemas.hasSchema(kind) && !Rules().hasRules(kind))
        return {};
    const QByteArray text = list.field(QStringLiteral("TEXT")).asBytes();
    if (const SchemaVerdict v = schemas.check(kind, text); v.refused())
        return SchemaRefusal(v);
    return RulesRefusal(Rules().check(kind, text));
}

QString RegisterRefusal(SchemaCatalog& schemas, const QString& kind, const QByteArray& text,
                        const QString& number) {
    if (const SchemaVerdict v = schemas.check(kind, text); v.refused())
        return SchemaRefusal(v);
    const RulesVerdict rules = Rules().check(kind, text);
    LogRulesRefusal(number, rules);
    return RulesRefusal(rules);
}

QString RegisterRefusal(const QString& kind, const QByteArray& text, const QString& number) {
    return RegisterRefusal(Schemas(), kind, text, number);
}

void PassedOver::add(const QString& reason, const QString& number) {
    // Every call counts, even a repeated number. Reasons keep first-seen order: add("A","1"),
    // add("B","2"), add("A","3") lists "№ 1, № 3: A" then "№ 2: B" under the heading with (3).
    ++count_;
    for (auto& [r, numbers] : reasons_)
        if (r == reason) {
            numbers << number;
            return;
        }
    reasons_.append({reason, {number}});
}

QString PassedOver::text() const {
    if (count_ == 0)
        return {};
    // At most 20 reason lines are listed; with 23 distinct reasons the last line reads "и еще 3.".
    constexpr int shownLines = 20;
    QStringList lines{heading_ + QStringLiteral(" (%1):").arg(count_)};
    for (qsizetype i = 0; i < reasons_.size() && i < shownLines; ++i)
        lines << QStringLiteral("№ ") + reasons_[i].second.join(QStringLiteral(", № ")) +
                     QStringLiteral(": ") + reasons_[i].first;
    if (reasons_.size() > shownLines)
        lines << QStringLiteral("и еще %1.").arg(reasons_.size() - shownLines);
    return lines.join(QStringLiteral("\r\n"));
}

void PassedOver::show() const {
    if (count_ > 0)
        ui().message(text(), QStringLiteral("Сообщение"), Icon::Warning, Buttons::Ok);
}

void ReportSchemaFolderProblem() {
    SchemaCatalog& schemas = Schemas();
    if (schemas.takeProblemToShow())
        ui().warn(schemas.problem());
}

} // namespace vesk::ws
