#pragma once

// The register's format-logic rules of a document kind, checked before anyone signs: after the
// XML schema the register applies the rules its validator service publishes for the kind (ISO
// Schematron over XPath 2/3.1) and refuses a document that breaks one, after every employee has
// signed it. The rules file lives beside the kind's schema: <folder>/<kind ID>/<kind ID>.sch.
//
// The rules run in the helper vesk-rules (Saxon-HE in a JVM of its own, under the stylesheets'
// time and memory limits), which reads the rules only from the folder and loads nothing else.
// A kind's rules are compiled once per run; a document's verdict is kept under the digest of its
// text and the rules, so that a document is checked once, not at every display and signature.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vesk {

struct RulesViolation {
    QString code; // "У1-13"; empty when the message does not begin with one
    QString text; // the rule's message, its code first
};

// What the rules say about one document.
struct RulesVerdict {
    enum class State {
        NoRules,    // the kind has no rules file: its schema alone decides
        Passed,     // every rule holds
        Violated,   // the register would refuse it: violations, in the rules' order
        NotChecked, // the rules could not be applied (rules file, engine, an expression, the
                    // text): never a pass; reason says why, with the rule's code where one is to blame
    };
    State state = State::NoRules;
    QList<RulesViolation> violations;
    QString reason;
    bool refused() const { return state == State::Violated || state == State::NotChecked; }
};

// The time and memory the helper may take, as for stylesheets (XsltSeconds, XsltMemoryMB).
struct RulesLimits {
    int seconds{};
    int memoryMB{};
};
RulesLimits RulesLimitsFromConfig();

// The helper: $VESK_RULES_HELPER (the helper's jar) when set, else vesk-rules.jar beside the
// running program, else the build's.
QString RulesHelperJar();

class RulesHelperProcess;

// The rules of one folder of schemas.
class RulesCatalog {
public:
    RulesCatalog(const QString& folder, const RulesLimits& limits);
    ~RulesCatalog();
    RulesCatalog(const RulesCatalog&) = delete;
    RulesCatalog& operator=(const RulesCatalog&) = delete;

    const QString& folder() const { return folder_; }
    const RulesLimits& limits() const { return limits_; }
    // The rules file of a kind; empty when the kind has none.
    QString rulesFile(const QString& kind) const;
    bool hasRules(const QString& kind) const { return !rulesFile(kind).isEmpty(); }

    // A document's stored text against its kind's rules: the kept verdict, else checked now
    // (the kind's rules compiled first when they are not yet). The wait goes through the prompt
    // interface's cancellable wait; a cancelled one is raised, with no verdict.
    RulesVerdict check(const QString& kind, const QByteArray& text);
    // The kept verdict only; nothing when the document has not been checked.
    std::optional<RulesVerdict> known(const QString& kind, const QByteArray& text) const;

    // The kind's rules compiled (or why they cannot be), and the time it took (ms), for the
    // benchmark; compiled already: 0.
    RulesVerdict compile(const QString& kind, qint64* ms = nullptr);
    // The engine alone applying the kind's compiled rules `times` over to the parsed text, each
    // application's time in nanoseconds (the benchmark's reference).
    QList<qint64> bareRuns(const QString& kind, const QByteArray& text, int times);
    // How long starting the helper took (ms), when this catalog started one.
    qint64 helperStartMs() const;

    // How many documents the helper checked (a kept verdict is not a check).
    int checks() const { return checks_; }
    // A check is under way: the windows are served during its wait, and what they would check
    // meanwhile waits for its own turn.
    bool busy() const { return busy_; }

private:
    struct Kind;
    Kind& kind(const QString& id);
    RulesHelperProcess& helper();
    RulesVerdict run(Kind& k, const QByteArray& text, bool& keep);

    QString folder_;
    QString root_;
    RulesLimits limits_;
    std::unique_ptr<RulesHelperProcess> helper_;
    std::map<QString, std::unique_ptr<Kind>> kinds_;
    int checks_ = 0;
    bool busy_ = false;
};

// The catalog of the configuration's SchemaFolder (the user's data folder when none is named),
// kept for the run; a changed setting gives a new one.
RulesCatalog& Rules();

// While one lives (a command over many documents), Rules() hands out the catalog it found first
// without reading the settings again for every document; a change of the settings is seen by
// the next command. Nestable.
class KeepRules {
public:
    KeepRules();
    ~KeepRules();
    KeepRules(const KeepRules&) = delete;
    KeepRules& operator=(const KeepRules&) = delete;
};

// "Документ не соответствует правилам ФЛК СЭМД: " + the first violations, or why the rules were
// not checked; `shown` limits the violations named (the rest are counted).
QString RulesRefusal(const RulesVerdict& verdict, int shown = 3);

// Whether a command's message is such a refusal: a document that the rules refuse is passed
// over, not tried again.
bool IsRulesRefusal(const QString& message);

// Every violation of a refused document, one line each, for the error log.
void LogRulesRefusal(const QString& documentNumber, const RulesVerdict& verdict);

} // namespace vesk
