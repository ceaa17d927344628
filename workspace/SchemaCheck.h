#pragma once

// The published schema of a document kind, checked before anyone signs: the register refuses a
// document whose structure does not match the schema of its kind, but only after every employee
// has signed it. An organisation keeps the schemas in a folder of its own, one sub-folder per
// kind: <folder>/<kind ID>/CDA.xsd.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

struct _xmlDoc; // NOLINT(bugprone-reserved-identifier): libxml2's own name for its document

namespace fb {
class Query;
}

namespace vesk::ws {

// What the check says about one document.
struct SchemaVerdict {
    enum class State {
        NoSchema,       // its kind has no schema: nothing changes
        Matches,        // checked and found as the schema wants it
        Mismatch,       // the register would refuse it; message: the validator's first message
        SchemaUnusable, // the kind's schema cannot be used; message names the file and the reason
    };
    State state = State::NoSchema;
    QString message;
    // Signing such a document would be signing one the check could not pass.
    bool refused() const { return state == State::Mismatch || state == State::SchemaUnusable; }
};

// The schemas of one folder. Each kind's schema is compiled once, when first needed, and kept
// for the run, its failure too. Loading a schema reads nothing from the network and nothing
// outside the folder: includes and imports that lead elsewhere make the schema unusable.
class SchemaCatalog {
public:
    // `configured`: the folder was named in the configuration, so a folder that does not exist
    // is a problem to report; the default folder that does not exist means "no schemas".
    SchemaCatalog(const QString& folder, bool configured);
    ~SchemaCatalog();
    SchemaCatalog(const SchemaCatalog&) = delete;
    SchemaCatalog& operator=(const SchemaCatalog&) = delete;

    const QString& folder() const { return folder_; }
    bool configured() const { return configured_; }
    // Why the folder cannot be used at all; empty when it can, or when there simply is none.
    const QString& problem() const { return problem_; }
    // The schema file of a kind; empty when the kind has none.
    QString schemaFile(const QString& kind) const;

    // True when the kind has a schema, usable or not (its compilation is tried now).
    bool hasSchema(const QString& kind);

    // A document's stored text (the bytes of EMD.TEXT) against its kind's schema.
    SchemaVerdict check(const QString& kind, const QByteArray& text);
    // The same for a document already parsed.
    SchemaVerdict check(const QString& kind, _xmlDoc* doc);

    // The folder's problem is shown once per run, by the first signing command that meets it.
    bool takeProblemToShow();

private:
    struct Compiled;
    Compiled& compiled(const QString& kind);

    QString folder_;
    bool configured_;
    QString root_; // the folder with links resolved: nothing may be loaded from outside it
    QString problem_;
    bool problemShown_ = false;
    std::map<QString, std::unique_ptr<Compiled>> kinds_;
};

// The folder of the schemas when the configuration names none.
QString DefaultSchemaFolder();

// The catalog of the configuration's SchemaFolder, kept for the run; a changed setting gives a
// new one.
SchemaCatalog& Schemas();

// The refusal of "Подписать" for a verdict that refuses.
QString SchemaRefusal(const SchemaVerdict& verdict);

// What the status line says about the current document of a list (fields KIND and TEXT): why
// the register would refuse it, by the schema or the format-logic rules of its kind, or why it
// cannot be checked; empty when there is nothing to say.
QString DocumentSchemaStatus(const fb::Query& list);

// The register's checks before anyone signs, in the register's order: the kind's schema, then its
// format-logic rules. Why the register would refuse the document (or why it cannot be checked);
// empty when it would not. A refusal by the rules is written whole to the error log, under the
// document's number.
QString RegisterRefusal(const QString& kind, const QByteArray& text, const QString& number);
// The same against a catalog a command took once for all its documents.
QString RegisterRefusal(SchemaCatalog& schemas, const QString& kind, const QByteArray& text,
                        const QString& number);

// The documents a command passed over, by reason, shown at its end in one message: a schema that
// cannot be loaded, or the same broken rule, is named once for all its documents.
class PassedOver {
public:
    explicit PassedOver(QString heading) : heading_(std::move(heading)) {}
    void add(const QString& reason, const QString& number);
    // "<heading> (<count>):" and a line per reason, the first 20 of them.
    QString text() const;
    void show() const;

private:
    QString heading_;
    QList<std::pair<QString, QStringList>> reasons_;
    int count_ = 0;
};

// Shows the schema folder's problem, once per run.
void ReportSchemaFolderProblem();

} // namespace vesk::ws
