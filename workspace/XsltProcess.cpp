#include "workspace/XsltProcess.h"

#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/Settings.h"
#include "workspace/XsltProtocol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vesk::ws {

namespace {

using xslt::Length;
using xslt::Status;

constexpr qsizetype HeaderSize = 1 + qsizetype(sizeof(Length));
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

QString helperName() {
    return QStringLiteral("программа преобразования документов ") +
           QDir::toNativeSeparators(XsltHelperProgram());
}

// One helper process and the job it works on. The socket is its standard input and output.
class Helper {
public:
    explicit Helper(int memoryMB) : memoryMB_(memoryMB) { start(); }
    ~Helper() { end(); }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    int memoryMB() const { return memoryMB_; }
    // False once the helper has ended, also when that happened while it waited for a job.
    bool alive() {
        if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) {
            ended_ = true;
            close(fd_);
            fd_ = -1;
        }
        return !ended_;
    }

    // The texts go as they are, each after its length: shared, never copied into one message.
    void give(const QByteArray& xml, const QByteArray& xsl) {
        out_.clear();
        for (const QByteArray* text : {&xml, &xsl}) {
            const Length n = Length(text->size());
            out_.push_back(QByteArray(reinterpret_cast<const char*>(&n), sizeof n));
            out_.push_back(*text);
        }
        piece_ = 0;
        sent_ = 0;
        in_.clear();
    }

    // Lets the helper work for up to `ms`; true once its answer is complete or it has ended.
    bool turn(int ms) {
        while (piece_ < out_.size() && sent_ == out_[piece_].size()) {
            ++piece_;
            sent_ = 0;
        }
        const bool sending = piece_ < out_.size();
        pollfd p{fd_, short(POLLIN | (sending ? POLLOUT : 0)), 0};
        if (poll(&p, 1, ms) <= 0)
            return false;
        if (sending && (p.revents & POLLOUT)) {
            const QByteArray& piece = out_[piece_];
            const ssize_t w = send(fd_, piece.constData() + sent_, size_t(piece.size() - sent_),
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w > 0)
                sent_ += w;
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR))
            return receive();
        return false;
    }

    // Whether turn() found the answer complete; false when the helper ended without one.
    bool answered() const { return complete(); }
    Status status() const { return Status(in_.at(0)); }
    QByteArrayView payload() const { return QByteArrayView(in_).sliced(HeaderSize); }

    // Why the helper ended without an answer.
    QString endReason() const {
        if (broken_)
            return helperName() + QStringLiteral(" ответила неверно");
        if (WIFSIGNALED(status_))
            return QStringLiteral("%1 завершилась аварийно (сигнал %2)")
                .arg(helperName())
                .arg(WTERMSIG(status_));
        return QStringLiteral("%1 завершилась с кодом %2").arg(helperName()).arg(WEXITSTATUS(status_));
    }

    // Ends the helper at once, also in the middle of a job.
    void end() {
        if (!ended_) {
            kill(pid_, SIGKILL);
            reap();
        }
    }

private:
    void start() {
        const QByteArray program = QFile::encodeName(XsltHelperProgram());
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            cannotStart(errno);
        // A document and its rendering pass in one piece where the system allows it.
        for (int fd : sv)
            for (int option : {SO_SNDBUF, SO_RCVBUF}) {
                const int size = 4 << 20;
                setsockopt(fd, SOL_SOCKET, option, &size, sizeof size);
            }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, sv[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, sv[1], STDOUT_FILENO);
        // The client's database files and connections stay the client's.
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        // The client blocks its stop signals for a thread of its own; the helper takes them as usual.
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        QByteArray memory = QByteArray::number(memoryMB_), option = "--memory-mb", path = program;
        char* argv[] = {path.data(), option.data(), memory.data(), nullptr};
        const int rc = posix_spawn(&pid_, program.constData(), &actions, &attr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        close(sv[1]);
        if (rc != 0) {
            close(sv[0]);
            ended_ = true;
            cannotStart(rc);
        }
        fd_ = sv[0];
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }

    [[noreturn]] void cannotStart(int error) const {
        raise(
            QStringLiteral("Не удалось запустить программу преобразования документов %1: %2")
                .arg(QDir::toNativeSeparators(XsltHelperProgram()), QString::fromLocal8Bit(strerror(error))));
    }

    bool complete() const {
        if (in_.size() < HeaderSize)
            return false;
        Length n = 0;
        std::memcpy(&n, in_.constData() + 1, sizeof n);
        return Length(in_.size() - HeaderSize) >= n;
    }

    // The longest answer a helper under this memory limit can give; more is no answer of ours.
    Length longestAnswer() const { return xslt::longestOutput(Length(memoryMB_) << 20) + 65536; }

    bool receive() {
        char buf[65536];
        for (;;) {
            const ssize_t r = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return false;
            if (r <= 0) {
                reap();
                return true;
            }
            in_.append(buf, r);
            if (in_.size() >= HeaderSize) {
                Length n = 0;
                std::memcpy(&n, in_.constData() + 1, sizeof n);
                if (n > longestAnswer()) {
                    in_.clear();
                    broken_ = true;
                    end();
                    return true;
                }
            }
            if (complete())
                return true;
        }
    }

    void reap() {
        if (ended_)
            return;
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        ended_ = true;
        close(fd_);
        fd_ = -1;
    }

    int memoryMB_;
    pid_t pid_ = -1;
    int fd_ = -1;
    bool ended_ = false;
    bool broken_ = false;
    int status_ = 0;
    std::vector<QByteArray> out_;
    QByteArray in_;
    size_t piece_ = 0;
    qsizetype sent_ = 0;
};

// Helpers that finished their job wait for the next: starting one costs more than a small
// document's transformation.
std::vector<std::unique_ptr<Helper>>& idleHelpers() {
    static std::vector<std::unique_ptr<Helper>> idle;
    return idle;
}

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
    if (h->alive() && idleHelpers().size() < 2)
        idleHelpers().push_back(std::move(h));
}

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
    while (!helper->turn(int(std::clamp<qint64>(allowed - clock.elapsed(), 0, TurnMs)))) {
        if (clock.elapsed() >= allowed)
            raise(timeMessage(limits.seconds));
        if (!wait.goesOn())
            raise(QStringLiteral("Преобразование документа прервано пользователем."));
    }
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
        const QString reason = QString::fromUtf8(helper->payload());
        keepHelper(std::move(helper));
        raise(reason);
    }
    case Status::TooLong:
        keepHelper(std::move(helper));
        raise(QStringLiteral("Преобразование документа остановлено: страница документа больше %1 МБ "
                             "(четверть предела, который задает настройка %2).")
                  .arg(xslt::longestOutput(Length(limits.memoryMB) << 20) >> 20)
                  .arg(settingRangeText(Setting::XsltMemoryMB)));
    case Status::Memory:
        raise(memoryMessage(limits.memoryMB));
    }
    raise(QStringLiteral("Преобразование документа не удалось: ") + helperName() +
          QStringLiteral(" ответила неверно."));
}

} // namespace vesk::ws
