/*
 * Runs a helper program on one Unix socket pair and exchanges one job per give/turn cycle. start
 * spawns it with the socket's far end as its stdin and stdout and makes the client's end
 * non-blocking. give queues the pieces of a job and clears the last answer. turn, called again and
 * again, polls, sends what the socket will take, and reads through receive until the length in the
 * header is met. end and reap share ended_, fd_ and status_, so the process is waited for and the
 * socket closed at most once; exitCode and endReason then read the stored status.
 */
#include "core/HelperProcess.h"

#include <QtEndian>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawnp hands the client's environment to the helper unchanged.
extern char** environ;

namespace vesk {

namespace {

// One status byte plus eight length bytes: the payload starts at offset 9.
constexpr qsizetype HeaderSize = 1 + qsizetype(sizeof(quint64));

} // namespace

HelperProcess::HelperProcess(LengthOrder order, quint64 longestAnswer)
    : order_(order), longestAnswer_(longestAnswer) {}

HelperProcess::~HelperProcess() {
    end();
}

int HelperProcess::start(QList<QByteArray> args, int socketBuffer) {
    int sv[2];
    // The close-on-exec originals vanish at exec, while the dup2 copies on 0 and 1 do not carry
    // the flag and stay open in the helper.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return errno;
    // The buffer sizes are a hint; a failing setsockopt is ignored.
    if (socketBuffer > 0)
        for (int fd : sv)
            for (int option : {SO_SNDBUF, SO_RCVBUF})
                setsockopt(fd, SOL_SOCKET, option, &socketBuffer, sizeof socketBuffer);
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
    // Every signal is reset to its default action in the child.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // Only the child may hold this end, so that the client's recv sees end-of-stream once the
    // helper exits.
    close(sv[1]);
    if (rc != 0) {
        close(sv[0]);
        return rc;
    }
    fd_ = sv[0];
    // Non-blocking, so that send and recv never hold up turn beyond its poll.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    ended_ = false;
    broken_ = false;
    return 0;
}

bool HelperProcess::alive() {
    // WNOHANG collects only a helper that has already exited; the socket is closed with it.
    if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) {
        ended_ = true;
        close(fd_);
        fd_ = -1;
    }
    return !ended_;
}

void HelperProcess::give(std::vector<QByteArray> pieces) {
    out_ = std::move(pieces);
    piece_ = 0;
    sent_ = 0;
    in_.clear();
}

bool HelperProcess::turn(int ms) {
    // Skips fully sent pieces, including empty ones, so that poll does not wait for POLLOUT with
    // nothing to send.
    while (piece_ < out_.size() && sent_ == out_[piece_].size()) {
        ++piece_;
        sent_ = 0;
    }
    const bool sending = piece_ < out_.size();
    pollfd p{fd_, short(POLLIN | (sending ? POLLOUT : 0)), 0};
    // Short-circuits on ended_, so the closed descriptor is never polled; a timeout or a poll
    // error reports no progress.
    if (ended_ || poll(&p, 1, ms) <= 0)
        return ended_;
    if (sending && (p.revents & POLLOUT)) {
        const QByteArray& piece = out_[piece_];
        // A partial send advances sent_ by what was taken; MSG_NOSIGNAL keeps a closed peer from
        // raising SIGPIPE, and that closed peer then shows up as POLLHUP or POLLERR.
        const ssize_t w =
            send(fd_, piece.constData() + sent_, size_t(piece.size() - sent_), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0)
            sent_ += w;
    }
    // A hang-up or an error also goes to receive, which reads end-of-stream and reaps the helper.
    if (p.revents & (POLLIN | POLLHUP | POLLERR))
        return receive();
    return false;
}

quint64 HelperProcess::announcedLength() const {
    if (order_ == LengthOrder::BigEndian)
        return qFromBigEndian<quint64>(in_.constData() + 1);
    quint64 n = 0;
    // memcpy reads the length at the unaligned offset 1.
    std::memcpy(&n, in_.constData() + 1, sizeof n);
    return n;
}

bool HelperProcess::answered() const {
    // With a 9-byte header announcing 100, the answer is complete once in_ holds at least 109
    // bytes.
    return in_.size() >= HeaderSize && quint64(in_.size() - HeaderSize) >= announcedLength();
}

QByteArrayView HelperProcess::payload() const {
    // Gives every byte after the header.
    return QByteArrayView(in_).sliced(HeaderSize);
}

bool HelperProcess::receive() {
    char buf[65536];
    for (;;) {
        // Reads in 64 KiB blocks until the socket is drained or the answer is complete.
        const ssize_t r = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        // End-of-stream or any other error: reap then blocks until the helper has exited.
        if (r <= 0) {
            reap();
            return true;
        }
        in_.append(buf, r);
        // Checked as soon as the header is in, before any payload is buffered; broken_ lets
        // exitCode and endReason tell this apart from a plain exit.
        if (in_.size() >= HeaderSize && announcedLength() > longestAnswer_) {
            in_.clear();
            broken_ = true;
            end();
            return true;
        }
        if (answered())
            return true;
    }
}

void HelperProcess::end() {
    if (!ended_) {
        // SIGKILL, then a blocking wait; a helper that has already ended is left alone.
        kill(pid_, SIGKILL);
        reap();
    }
}

void HelperProcess::reap() {
    if (ended_)
        return;
    // Retries the wait when a signal interrupts it.
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    ended_ = true;
    close(fd_);
    fd_ = -1;
}

int HelperProcess::exitCode() const {
    // −1 while the helper runs, after a broken answer, or after death by a signal.
    return ended_ && !broken_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

QString HelperProcess::endReason(const QString& name) const {
    // Checked first, because the SIGKILL sent by end would otherwise be reported as a crash.
    if (broken_)
        return name + QStringLiteral(" ответила неверно");
    if (WIFSIGNALED(status_))
        return QStringLiteral("%1 завершилась аварийно (сигнал %2)").arg(name).arg(WTERMSIG(status_));
    return QStringLiteral("%1 завершилась с кодом %2").arg(name).arg(WEXITSTATUS(status_));
}

} // namespace vesk
