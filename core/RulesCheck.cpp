/*
 * Checks a document's XML text against its kind's rules by sending length-prefixed requests to a
 * separate JVM helper and reading its one-byte status answers. RulesCatalog keeps one Kind record
 * per kind ID, holding the rules file, the compile outcome, the helper's key for the compiled
 * rules and the verdicts already reached. It starts one RulesHelperProcess lazily and replaces it
 * when it dies. check() goes kind, then compile, then run, and keeps each verdict under the
 * SHA-256 of the text; known() only reads what is kept. Rules() hands out one catalog per run,
 * rebuilt when the folder or limits change, and frozen while a KeepRules lives.
 */
#include "core/RulesCheck.h"

#include "core/Clock.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/HelperProcess.h"
#include "core/IBErrDlg.h"
#include "core/RulesPaths.h"
#include "core/Settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace vesk {

namespace {

// The longest single wait given to process_.turn, so the clock and the cancel button are looked at
// between turns at least this often.
constexpr int TurnMs = 20;
// A kind's rules are compiled once per run, with the start of the JVM when it is the first: that
// takes several times what a document's check does, and gets several times its time.
constexpr int CompileTurns = 6;

// Requests and answers of the helper (core/rules/RulesHelper.java).
namespace request {
// The byte that opens each job sent to the helper; it must match what the helper reads.
constexpr char Compile = 'K', Check = 'C', Bare = 'B', Hello = 'H';
}
namespace answer {
// Status bytes of the helper's answers. ask handles Memory itself; compile, verdictOf and bareRuns
// read the others.
constexpr char Compiled = 'O', Unusable = 'U', Passed = 'P', Violated = 'V', NotChecked = 'N', NotXml = 'X',
               Memory = 'M';
}

// Quotes a path with the platform's separators, for messages.
QString shown(const QString& path) {
    return QStringLiteral("\"") + QDir::toNativeSeparators(path) + QStringLiteral("\"");
}

QString helperName() {
    return QStringLiteral("программа проверки по правилам ФЛК ") + QDir::toNativeSeparators(RulesHelperJar());
}

QString timeMessage(int seconds) {
    return QStringLiteral(
               "проверка остановлена: она длится дольше %1 с (предел задает настройка XsltSeconds)")
        .arg(seconds);
}

QString memoryMessage(int memoryMB) {
    return QStringLiteral(
               "проверка остановлена: ей нужно больше %1 МБ памяти (предел задает настройка XsltMemoryMB)")
        .arg(memoryMB);
}

// Kind IDs come from the shared database: only a plain name may become a folder or file name.
bool plainName(const QString& kind) {
    // The first character cannot be a dot and no slash can appear, so ".", ".." and "a/b" are
    // refused while "1.2.643" passes.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
    return plain.match(kind).hasMatch();
}

// Eight bytes, most significant first; for example, 5 gives seven zero bytes and then 05.
QByteArray lengthOf(qsizetype n) {
    QByteArray b(8, Qt::Uninitialized);
    qToBigEndian<quint64>(quint64(n), b.data());
    return b;
}

// One field of a request: its length, then its bytes. A request is its code byte followed by
// fields.
QByteArray field(const QByteArray& bytes) {
    return lengthOf(bytes.size()) + bytes;
}

// What went wrong with the helper or a job: the rules were not checked.
struct HelperFailure {
    // Becomes the reason of a NotChecked verdict, or the raised message in bareRuns.
    QString reason;
};

} // namespace

// One helper process: a JVM running RulesHelper, its standard input and output one socket.
class RulesHelperProcess {
public:
    // The byte limit handed to HelperProcess is memoryMB times 2^20, so 512 gives 536870912. The
    // Hello wait gets CompileTurns times the time limit, so 10 s gives 60 s.
    explicit RulesHelperProcess(const RulesLimits& limits)
        : limits_(limits), process_(HelperProcess::LengthOrder::BigEndian, quint64(limits.memoryMB) << 20) {
        QElapsedTimer clock;
        clock.start();
        start();
        // Until the JVM answers: what starting a helper costs, apart from any rules. A helper that
        // does not answer is not left running.
        try {
            ask(QByteArray(1, request::Hello), QStringLiteral("Запуск программы проверки по правилам ФЛК..."),
                CompileTurns * limits_.seconds);
        } catch (...) {
            process_.end();
            throw;
        }
        // Measured up to the Hello answer, so it covers the JVM's start and nothing of any kind's
        // rules.
        startMs_ = clock.elapsed();
    }

    bool alive() { return process_.alive(); }
    qint64 startMs() const { return startMs_; }

    // The answer to one request: its status byte and payload. A job that outlasts the time
    // limit ends the helper; so does a cancelled wait.
    std::pair<char, QByteArray> ask(const QByteArray& job, const QString& waitText, int seconds) {
        process_.give({job});
        CancellableWait wait(waitText);
        QElapsedTimer clock;
        clock.start();
        const qint64 allowed = qint64(seconds) * 1000;
        // The wait for one turn is the time left, clamped to 0..TurnMs: with 7 ms left it is 7,
        // and once time is up it is 0.
        while (!process_.turn(int(std::clamp<qint64>(allowed - clock.elapsed(), 0, TurnMs)))) {
            if (clock.elapsed() >= allowed) {
                process_.end();
                throw HelperFailure{timeMessage(seconds)};
            }
            // A cancel goes through raise, not HelperFailure, so the HelperFailure handlers of
            // compile and run do not turn it into a verdict.
            if (!wait.goesOn()) {
                process_.end();
                raise(QStringLiteral("Проверка документа по правилам ФЛК прервана пользователем."));
            }
        }
        // The turns ended without an answer, so the process has ended; endReason says why.
        if (!process_.answered())
            throw HelperFailure{endReason()};
        const char status = process_.status();
        // The helper reports it ran out of memory; it is ended so the next request starts a fresh
        // JVM.
        if (status == answer::Memory) {
            process_.end();
            throw HelperFailure{memoryMessage(limits_.memoryMB)};
        }
        return {status, process_.payload().toByteArray()};
    }

private:
    void start() {
        // VESK_JAVA names the java launcher; without it, "java" is looked up as usual.
        const QByteArray java = QFile::encodeName(qEnvironmentVariable("VESK_JAVA", QStringLiteral("java")));
        const QByteArray classPath =
            QFile::encodeName(RulesHelperJar() + QLatin1Char(':') + QStringLiteral(VESK_SAXON_JAR));
        const int error = process_.start(
            {java, "-Xmx" + QByteArray::number(limits_.memoryMB) + "m", "-Xss4m", "-XX:+UseSerialGC",
             "-XX:+ExitOnOutOfMemoryError",
             // The socket carries answers only: what the JVM itself has to say (its end at the
             // heap limit, warnings) goes to standard error.
             "-XX:+DisplayVMOutputToStderr", "-Xlog:disable", "-Xlog:all=warning:stderr", "-XX:-UsePerfData",
             "-Xshare:auto", "-Djava.awt.headless=true", "-cp", classPath, "vesk.rules.RulesHelper"});
        // A nonzero result is read as an errno value and shown through strerror.
        if (error != 0)
            throw HelperFailure{QStringLiteral("не удалось запустить %1: %2")
                                    .arg(helperName(), QString::fromLocal8Bit(strerror(error)))};
    }

    QString endReason() const {
        // The JVM's own end at its heap limit (-XX:+ExitOnOutOfMemoryError).
        if (process_.exitCode() == 3)
            return memoryMessage(limits_.memoryMB);
        // Any other end is described by HelperProcess under the helper's name.
        return process_.endReason(helperName());
    }

    RulesLimits limits_;
    HelperProcess process_;
    qint64 startMs_ = 0;
};

struct RulesCatalog::Kind {
    QString file; // empty: the kind has no rules
    // Set after the helper answered Compiled or Unusable; helper() clears it for kinds without a
    // failure when it starts a new JVM.
    bool tried = false;
    // Once set, it stays for this catalog's life: every later compile and check of the kind is
    // NotChecked with this text.
    QString failure;                          // why the rules cannot be used
    // The first line of the Compiled answer, sent back with every Check and Bare request.
    QByteArray key;                           // the compiled rules in the helper
    // Emptied as a whole when it reaches 200000 entries.
    QHash<QByteArray, RulesVerdict> verdicts; // by the digest of the document's text
};

// Read again on every call; settingNumber falls back to the default for values out of range.
RulesLimits RulesLimitsFromConfig() {
    return {settingNumber(Setting::XsltSeconds), settingNumber(Setting::XsltMemoryMB)};
}

// Tried in this order: the environment variable, then vesk-rules.jar beside the executable, then
// the build's jar. When the build gave no jar path, the neighbour is returned even when it does
// not exist.
QString RulesHelperJar() {
    QString set = qEnvironmentVariable("VESK_RULES_HELPER");
    if (!set.isEmpty())
        return set;
    const QString beside =
        QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/vesk-rules.jar");
    const QString built = QStringLiteral(VESK_RULES_JAR_BUILT);
    return QFileInfo::exists(beside) || built.isEmpty() ? beside : built;
}

// root_ stays empty unless the folder is a directory; rulesFile then returns nothing for every
// kind, so every kind is NoRules.
RulesCatalog::RulesCatalog(const QString& folder, const RulesLimits& limits)
    : folder_(folder), limits_(limits) {
    const QFileInfo fi(folder);
    if (fi.isDir())
        root_ = fi.canonicalFilePath();
}

RulesCatalog::~RulesCatalog() = default;

// For kind "X" this is <root>/X/X.sch, and only when that file exists.
QString RulesCatalog::rulesFile(const QString& kind) const {
    if (root_.isEmpty() || !plainName(kind))
        return {};
    const QString file = QDir(root_).filePath(kind + QLatin1Char('/') + kind + QStringLiteral(".sch"));
    return QFileInfo::exists(file) ? QFileInfo(file).absoluteFilePath() : QString();
}

// The rules file is looked up once, when the kind is first named, so a file added later is not
// seen by this catalog.
RulesCatalog::Kind& RulesCatalog::kind(const QString& id) {
    std::unique_ptr<Kind>& k = kinds_[id];
    if (!k) {
        k = std::make_unique<Kind>();
        k->file = rulesFile(id);
    }
    return *k;
}

// A dead or absent helper is replaced; the tried flags are cleared first so each usable kind is
// compiled again in the new JVM.
RulesHelperProcess& RulesCatalog::helper() {
    if (!helper_ || !helper_->alive()) {
        // A new helper knows no compiled rules.
        for (auto& [id, k] : kinds_)
            if (k->failure.isEmpty())
                k->tried = false;
        helper_ = std::make_unique<RulesHelperProcess>(limits_);
    }
    return *helper_;
}

// Zero when this catalog has not started a helper.
qint64 RulesCatalog::helperStartMs() const {
    return helper_ ? helper_->startMs() : 0;
}

RulesVerdict RulesCatalog::compile(const QString& id, qint64* ms) {
    Kind& k = kind(id);
    if (ms)
        *ms = 0;
    if (k.file.isEmpty())
        return {};
    auto notChecked = [&] { return RulesVerdict{RulesVerdict::State::NotChecked, {}, k.failure}; };
    // Already compiled in the living helper, so ms stays 0.
    if (k.tried && helper_ && helper_->alive())
        return k.failure.isEmpty() ? RulesVerdict{RulesVerdict::State::Passed, {}, {}} : notChecked();
    if (!k.failure.isEmpty())
        return notChecked();
    QElapsedTimer clock;
    try {
        // helper() may start a JVM; the clock starts afterwards, so ms leaves out that start.
        RulesHelperProcess& h = helper();
        clock.start();
        const auto [status, payload] =
            h.ask(request::Compile + field(QFile::encodeName(root_)) + field(QFile::encodeName(k.file)),
                  QStringLiteral("Загрузка правил ФЛК СЭМД..."), CompileTurns * limits_.seconds);
        // With no newline in the payload, indexOf gives -1 and left(-1) keeps the whole payload.
        if (status == answer::Compiled)
            k.key = payload.left(payload.indexOf('\n'));
        else if (status == answer::Unusable)
            k.failure = QStringLiteral("Правила ФЛК СЭМД ") + shown(k.file) +
                        QStringLiteral(" не загружены: ") + QString::fromUtf8(payload);
        else
            throw HelperFailure{helperName() + QStringLiteral(" ответила неверно")};
    } catch (const HelperFailure& f) {
        // A helper that could not finish may succeed another time: nothing is kept.
        return {RulesVerdict::State::NotChecked,
                {},
                QStringLiteral("Правила ФЛК СЭМД ") + shown(k.file) + QStringLiteral(" не загружены: ") +
                    f.reason};
    }
    // Reached only after Compiled or Unusable; a failed helper returned earlier without marking
    // the kind.
    k.tried = true;
    if (ms)
        *ms = clock.elapsed();
    return k.failure.isEmpty() ? RulesVerdict{RulesVerdict::State::Passed, {}, {}} : notChecked();
}

namespace {

// A Violated payload is items separated by NUL bytes, each a code and a text separated by byte 1.
// For example, "A1\1msg\0B2\1other" gives two violations. Items without byte 1 are dropped, and
// when none is left the answer counts as wrong.
RulesVerdict verdictOf(char status, const QByteArray& payload) {
    switch (status) {
    case answer::Passed:
        return {RulesVerdict::State::Passed, {}, {}};
    case answer::Violated: {
        RulesVerdict v{RulesVerdict::State::Violated, {}, {}};
        for (const QByteArray& item : payload.split('\0')) {
            const qsizetype sep = item.indexOf('\1');
            if (sep >= 0)
                v.violations.append(
                    {QString::fromUtf8(item.left(sep)), QString::fromUtf8(item.mid(sep + 1))});
        }
        if (v.violations.isEmpty())
            v = {RulesVerdict::State::NotChecked, {}, helperName() + QStringLiteral(" ответила неверно")};
        return v;
    }
    // "code\1why" becomes a message naming the rule that could not be evaluated; an empty code
    // gets the wording for a rule without a code.
    case answer::NotChecked: {
        const qsizetype sep = payload.indexOf('\1');
        if (sep < 0)
            return {RulesVerdict::State::NotChecked, {}, QString::fromUtf8(payload)};
        const QString code = QString::fromUtf8(payload.left(sep));
        const QString why = QString::fromUtf8(payload.mid(sep + 1));
        return {RulesVerdict::State::NotChecked,
                {},
                (code.isEmpty() ? QStringLiteral("правило без кода") : QStringLiteral("правило ") + code) +
                    QStringLiteral(" не вычислено: ") + why};
    }
    case answer::NotXml:
        return {RulesVerdict::State::NotChecked, {}, QString::fromUtf8(payload)};
    default:
        return {RulesVerdict::State::NotChecked, {}, helperName() + QStringLiteral(" ответила неверно")};
    }
}

// The kept verdicts' key: the document's exact bytes, so any change in the text means a new check.
QByteArray digestOf(const QByteArray& text) {
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256);
}

} // namespace

// The text may take at most a quarter of the memory limit: 512 MB allows 134217728 bytes.
RulesVerdict RulesCatalog::run(Kind& k, const QByteArray& text, bool& keep) {
    keep = true;
    // A document that cannot even be read within the limit is not read.
    if (text.size() > (qint64(limits_.memoryMB) << 20) / 4)
        return {RulesVerdict::State::NotChecked, {}, memoryMessage(limits_.memoryMB)};
    try {
        const auto [status, payload] =
            helper().ask(request::Check + field(k.key) + field(text),
                         QStringLiteral("Проверка документа по правилам ФЛК СЭМД..."), limits_.seconds);
        // Counted only when the helper answered; kept verdicts and failures do not count.
        ++checks_;
        return verdictOf(status, payload);
    } catch (const HelperFailure& f) {
        // A helper stopped at a limit, or gone, may finish another time: nothing is kept.
        keep = false;
        // keep is false, so check stores nothing and the next call tries again.
        return {RulesVerdict::State::NotChecked, {}, f.reason};
    }
}

// A kept verdict is returned even while another check is busy. Otherwise busy_ stops a second
// check started from the windows during another check's wait. Done clears busy_ on every way out,
// exceptions included.
RulesVerdict RulesCatalog::check(const QString& id, const QByteArray& text) {
    Kind& k = kind(id);
    if (k.file.isEmpty())
        return {};
    const QByteArray digest = digestOf(text);
    if (const auto kept = k.verdicts.constFind(digest); kept != k.verdicts.cend())
        return *kept;
    if (busy_)
        return {RulesVerdict::State::NotChecked, {}, QStringLiteral("идет проверка другого документа")};
    busy_ = true;
    struct Done {
        bool& busy;
        ~Done() { busy = false; }
    } done{busy_};
    // A refused compile is returned without being kept; a lasting failure is kept in the Kind
    // instead.
    if (RulesVerdict compiled = compile(id); compiled.refused())
        return compiled;
    bool keep = true;
    RulesVerdict v = run(k, text, keep);
    if (!keep)
        return v;
    // Verdicts from verdictOf are kept whatever their state, NotChecked ones included.
    constexpr qsizetype kept = 200000;
    if (k.verdicts.size() >= kept)
        k.verdicts.clear();
    k.verdicts.insert(digest, v);
    return v;
}

// Never creates a Kind: a kind not yet named by check or compile gives nothing, even when it has a
// rules file.
std::optional<RulesVerdict> RulesCatalog::known(const QString& id, const QByteArray& text) const {
    const auto it = kinds_.find(id);
    if (it == kinds_.end())
        return std::nullopt;
    if (it->second->file.isEmpty())
        return RulesVerdict{};
    if (!it->second->failure.isEmpty())
        return RulesVerdict{RulesVerdict::State::NotChecked, {}, it->second->failure};
    const auto kept = it->second->verdicts.constFind(digestOf(text));
    if (kept == it->second->verdicts.cend())
        return std::nullopt;
    return *kept;
}

// The whole run gets the time limit multiplied by times. The answer is one nanosecond count per
// line, and empty lines are skipped.
QList<qint64> RulesCatalog::bareRuns(const QString& id, const QByteArray& text, int times) {
    Kind& k = kind(id);
    if (compile(id).refused())
        raise(QStringLiteral("Правила вида ") + id + QStringLiteral(" не загружены"));
    QList<qint64> ns;
    try {
        const auto [status, payload] =
            helper().ask(request::Bare + field(k.key) + field(text) + field(QByteArray::number(times)), {},
                         limits_.seconds * times);
        if (status != answer::Passed)
            raise(QString::fromUtf8(payload));
        for (const QByteArray& line : payload.split('\n'))
            if (!line.isEmpty())
                ns << line.toLongLong();
    } catch (const HelperFailure& f) {
        raise(f.reason);
    }
    return ns;
}

namespace {
// How many KeepRules live now, and whether the catalog was fetched while one lived.
int keepRulesDepth = 0;
bool rulesKept = false;
} // namespace

KeepRules::KeepRules() {
    ++keepRulesDepth;
}

// When the last KeepRules ends, the next Rules() reads the settings again.
KeepRules::~KeepRules() {
    if (--keepRulesDepth == 0)
        rulesKept = false;
}

// Inside a KeepRules the settings are read only on the first call. A catalog whose folder or
// limits differ from the settings is replaced, and its helper and kept verdicts go with it.
RulesCatalog& Rules() {
    static std::unique_ptr<RulesCatalog> current;
    if (rulesKept && current)
        return *current;
    rulesKept = keepRulesDepth > 0;
    QString folder = settingFolder(Setting::SchemaFolder);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                 QStringLiteral("/VESK/schemas/");
    const RulesLimits limits = RulesLimitsFromConfig();
    if (!current || current->folder() != folder || current->limits().seconds != limits.seconds ||
        current->limits().memoryMB != limits.memoryMB)
        current = std::make_unique<RulesCatalog>(folder, limits);
    return *current;
}

namespace {
// IsRulesRefusal recognises RulesRefusal's texts by these prefixes, so the two must stay the same
// strings.
const QString ViolatedHeading = QStringLiteral("Документ не соответствует правилам ФЛК СЭМД: ");
const QString NotCheckedHeading = QStringLiteral("Документ не проверен по правилам ФЛК СЭМД: ");
} // namespace

bool IsRulesRefusal(const QString& message) {
    return message.startsWith(ViolatedHeading) || message.startsWith(NotCheckedHeading);
}

// With 5 violations and shownCount 3, the first three texts follow the heading, joined by spaces,
// and a note counts the other 2. Passed and NoRules give an empty text.
QString RulesRefusal(const RulesVerdict& verdict, int shownCount) {
    if (verdict.state == RulesVerdict::State::NotChecked)
        return NotCheckedHeading + verdict.reason;
    if (verdict.state != RulesVerdict::State::Violated)
        return {};
    QStringList lines;
    for (qsizetype i = 0; i < verdict.violations.size() && i < shownCount; ++i)
        lines << verdict.violations[i].text;
    QString text = ViolatedHeading + lines.join(QLatin1Char(' '));
    if (verdict.violations.size() > shownCount)
        text += QStringLiteral(" (и еще нарушений: %1; все они записаны в журнал ошибок)")
                    .arg(verdict.violations.size() - shownCount);
    return text;
}

// Writes one entry: the time, the document number and the outcome, then each violation indented by
// four spaces, with lines joined by CRLF. A NotChecked verdict has no violations, so it gives a
// single line.
void LogRulesRefusal(const QString& documentNumber, const RulesVerdict& verdict) {
    if (!verdict.refused())
        return;
    const QString when = now().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    QStringList lines{when + QStringLiteral(" Документ № ") + documentNumber +
                      (verdict.state == RulesVerdict::State::Violated
                           ? QStringLiteral(" не соответствует правилам ФЛК СЭМД (нарушений: %1):")
                                 .arg(verdict.violations.size())
                           : QStringLiteral(" не проверен по правилам ФЛК СЭМД: ") + verdict.reason)};
    for (const RulesViolation& v : verdict.violations)
        lines << QStringLiteral("    ") + v.text;
    WriteErrorLog(lines.join(QStringLiteral("\r\n")));
}

} // namespace vesk
