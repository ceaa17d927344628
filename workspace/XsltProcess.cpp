/*
 * Runs XSLT transformations in a separate helper process under the time and memory limits of the
 * settings, and turns its answer into text or a raised message. TransformWithinLimits takes an
 * idle helper started with the same memory limit, or starts one. It sends the two texts and waits
 * in short turns so that the windows stay served and the user can cancel. Helpers that answered
 * Done, Failed or TooLong go back to a pool of at most two. A raise on time-out, cancel or a
 * missing answer leaves the helper out of the pool, as does Status::Memory, after which the helper
 * exits.
 */
#include "workspace/XsltProcess.h"

#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/HelperProcess.h"
#include "core/Settings.h"
#include "workspace/XsltProtocol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace vesk::ws {

namespace {

using xslt::Length;
using xslt::Status;

// How long one turn of the wait lets the helper work before the windows are served again.
constexpr int TurnMs = 20;

QString timeMessage(int seconds) {
    return QStringLiteral("Преобразование документа остановлено: оно длится дольше %1 с "
                          "(предел задает настройка %2).")
        .arg(seconds)
        .arg(settingRangeText(Setting::XsltSeconds));
}

QString memoryMessage(int memoryMB) {
    return QStringLiteral("Преобразование документа остановлено: ему нужно больше %1 МБ памяти "
                          "(предел задает настройка %2).")
        .arg(memoryMB)
        .arg(settingRangeText(Setting::XsltMemoryMB));
}

// Names the helper with its path in the messages about its end or a wrong answer.
QString helperName() {
    return QStringLiteral("программа преобразования документов ") +
           QDir::toNativeSeparators(XsltHelperProgram());
}

// One helper process under a memory limit and the job it works on.
class Helper {
public:
    explicit Helper(int memoryMB)
        // The longest answer a helper under this memory limit can give; more is no answer of ours.
        : memoryMB_(memoryMB),
          process_(HelperProcess::LengthOrder::Native, xslt::longestOutput(Length(memoryMB) << 20) + 65536) {
        // start returns an error number, non-zero on failure, shown through strerror.
        const QByteArray program = QFile::encodeName(XsltHelperProgram());
        // A document and its rendering pass in one piece where the system allows it.
        if (const int error = process_.start({program, "--memory-mb", QByteArray::number(memoryMB)}, 4 << 20))
            raise(QStringLiteral("Не удалось запустить программу преобразования документов %1: %2")
                      .arg(QDir::toNativeSeparators(XsltHelperProgram()),
                           QString::fromLocal8Bit(strerror(error))));
    }

    int memoryMB() const { return memoryMB_; }
    bool alive() { return process_.alive(); }

    // The texts go as they are, each after its length: shared, never copied into one message.
    void give(const QByteArray& xml, const QByteArray& xsl) {
        // Each text is preceded by its Length in native byte order, xml before xsl, which is how
        // the helper's readText reads them.
        std::vector<QByteArray> pieces;
        for (const QByteArray* text : {&xml, &xsl}) {
            const Length n = Length(text->size());
            pieces.push_back(QByteArray(reinterpret_cast<const char*>(&n), sizeof n));
            pieces.push_back(*text);
        }
        process_.give(std::move(pieces));
    }

    bool turn(int ms) { return process_.turn(ms); }
    bool answered() const { return process_.answered(); }
    Status status() const { return Status(process_.status()); }
    QByteArrayView payload() const { return process_.payload(); }
    QString endReason() const { return process_.endReason(helperName()); }

private:
    int memoryMB_;
    HelperProcess process_;
};

// Helpers that finished their job wait for the next: starting one costs more than a small
// document's transformation.
std::vector<std::unique_ptr<Helper>>& idleHelpers() {
    static std::vector<std::unique_ptr<Helper>> idle;
    return idle;
}

// Pops from the back, discarding dead helpers and those of another memory limit, so changing
// XsltMemoryMB empties the pool of old ones.
std::unique_ptr<Helper> takeHelper(int memoryMB) {
    auto& idle = idleHelpers();
    while (!idle.empty()) {
        std::unique_ptr<Helper> h = std::move(idle.back());
        idle.pop_back();
        if (h->alive() && h->memoryMB() == memoryMB)
            return h;
    }
    return std::make_unique<Helper>(memoryMB);
}

void keepHelper(std::unique_ptr<Helper> h) {
    // Only a live helper is kept, and only while fewer than two wait; any other is dropped.
    if (h->alive() && idleHelpers().size() < 2)
        idleHelpers().push_back(std::move(h));
}

// The helper's Done payload is the output encoding, a NUL, then the page. Without a NUL, nul is
// -1, so the encoding is empty and the whole payload is decoded as UTF-8. An unknown encoding name
// also falls back to UTF-8.
QString outputText(QByteArrayView payload) {
    const qsizetype nul = payload.indexOf('\0');
    const QByteArray encoding = payload.first(std::max<qsizetype>(nul, 0)).toByteArray();
    const QByteArrayView bytes = payload.sliced(nul + 1);
    QStringDecoder dec(encoding.isEmpty() ? "UTF-8" : encoding.constData());
    return dec.isValid() ? QString(dec(bytes)) : QString::fromUtf8(bytes);
}

} // namespace

QString XsltMemoryMessage(int memoryMB) {
    return memoryMessage(memoryMB);
}

XsltLimits XsltLimitsFromConfig() {
    return {settingNumber(Setting::XsltSeconds), settingNumber(Setting::XsltMemoryMB)};
}

// VESK_XSLT_HELPER overrides; otherwise vesk-xslt is looked for in the directory of the running
// executable, with links resolved.
QString XsltHelperProgram() {
    QString set = qEnvironmentVariable("VESK_XSLT_HELPER");
    if (!set.isEmpty())
        return set;
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/vesk-xslt");
}

QString TransformWithinLimits(const QByteArray& xml, const QByteArray& xsl, const XsltLimits& limits) {
    // Texts larger than the limit cannot even be read within it.
    if (xml.size() + xsl.size() > (qint64(limits.memoryMB) << 20))
        raise(memoryMessage(limits.memoryMB));
    std::unique_ptr<Helper> helper = takeHelper(limits.memoryMB);
    helper->give(xml, xsl);
    CancellableWait wait(QStringLiteral("Подготовка документа к показу..."));
    QElapsedTimer clock;
    clock.start();
    const qint64 allowed = qint64(limits.seconds) * 1000;
    // turn returns true once the helper answered or ended, as the answered check below shows.
    // Example: allowed 5000 ms, 4990 ms elapsed gives a 10 ms turn; past 5000 it gives 0 and the
    // next test raises.
    while (!helper->turn(int(std::clamp<qint64>(allowed - clock.elapsed(), 0, TurnMs)))) {
        if (clock.elapsed() >= allowed)
            raise(timeMessage(limits.seconds));
        if (!wait.goesOn())
            raise(QStringLiteral("Преобразование документа прервано пользователем."));
    }
    // The helper ended without a whole answer, for example by a crash or a killed process.
    if (!helper->answered())
        raise(QStringLiteral("Преобразование документа не удалось: ") + helper->endReason() +
              QLatin1Char('.'));
    switch (helper->status()) {
    case Status::Done: {
        QString html = outputText(helper->payload());
        keepHelper(std::move(helper));
        return html;
    }
    case Status::Failed: {
        // A Failed payload is the XML library's message in UTF-8.
        const QString reason = QString::fromUtf8(helper->payload());
        keepHelper(std::move(helper));
        raise(reason);
    }
    case Status::TooLong:
        keepHelper(std::move(helper));
        // The shift by 20 turns the byte length into megabytes.
        raise(QStringLiteral("Преобразование документа остановлено: страница документа больше %1 МБ "
                             "(четверть предела, который задает настройка %2).")
                  .arg(xslt::longestOutput(Length(limits.memoryMB) << 20) >> 20)
                  .arg(settingRangeText(Setting::XsltMemoryMB)));
    case Status::Memory:
        raise(memoryMessage(limits.memoryMB));
    }
    // Reached for a status byte outside the four known values.
    raise(QStringLiteral("Преобразование документа не удалось: ") + helperName() +
          QStringLiteral(" ответила неверно."));
}

} // namespace vesk::ws
