#pragma once

// A loopback TCP proxy between the client and a database server, for the tests and the
// benchmarks. It can
// - hold every packet back for a while in each direction, as a slow link to a branch office does;
// - count round trips: each time the traffic of a connection turns from client-to-server to
//   server-to-client counts one, which is what the client waits for on a slow link;
// - break the connection at a chosen moment: when the client sends a packet carrying a given piece
//   of text (a statement's SQL; the server's wire encryption must be off for the text to be seen),
//   the packet is held back and either the connection is cut both ways, or an action runs first
//   (the server is killed) and the packet then goes on to meet the dead server.

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vesk::test {

class WireProxy {
public:
    using Clock = std::chrono::steady_clock;

    explicit WireProxy(int serverPort) : serverPort_(serverPort) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = loopback(0);
        bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(listen_, 8);
        if (pipe(wake_) != 0)
            wake_[0] = wake_[1] = -1;
        thread_ = std::thread([this] { run(); });
    }
    ~WireProxy() {
        stop_ = true;
        wake();
        thread_.join();
        for (const Pair& p : pairs_)
            close(p.client), close(p.server);
        close(listen_);
        close(wake_[0]), close(wake_[1]);
    }
    WireProxy(const WireProxy&) = delete;
    WireProxy& operator=(const WireProxy&) = delete;

    int port() const { return port_; }
    // A connection string for a database file of the server, through the proxy.
    QString connectionString(const QString& path) const {
        return QStringLiteral("127.0.0.1/%1:%2").arg(port_).arg(path);
    }

    // Every packet waits this long before it goes on, in each direction.
    void setDelay(std::chrono::milliseconds eachWay) {
        delay_ = eachWay.count();
        wake();
    }
    // Round trips of every connection since the proxy started or the last reset.
    long roundTrips() const { return roundTrips_; }
    // Those of them whose question began with the given 4-byte word (big-endian), as the wire
    // protocol's operation codes stand at the start of a packet: the server's wire encryption must
    // be off for them to be seen.
    long roundTripsOpeningWith(quint32 word) const {
        std::lock_guard lock(mutex_);
        const auto it = openings_.find(word);
        return it == openings_.end() ? 0 : it->second;
    }
    void resetRoundTrips() {
        std::lock_guard lock(mutex_);
        roundTrips_ = 0;
        openings_.clear();
    }

    // The next client packet that carries `text` is not forwarded: the connection it travels on
    // is closed both ways.
    void cutAt(const QByteArray& text) { arm(text, {}); }
    // The next client packet that carries `text` waits for `action` (run on the proxy's thread),
    // then goes on.
    void runAt(const QByteArray& text, std::function<void()> action) { arm(text, std::move(action)); }
    // Whether the armed text has been met.
    bool met() const { return met_; }

private:
    struct Held {
        Clock::time_point due;
        QByteArray bytes;
    };
    struct Pair {
        int client, server;
        QByteArray tail;             // the end of the client's last packet, for a text split between two
        std::deque<Held> up, down;   // waiting for the server, for the client
        bool lastFromClient = false; // the direction of the last traffic
        QByteArray question;         // the start of the client's current question
        bool ending = false;         // one side closed: the pair ends when its packets are delivered
    };

    static sockaddr_in loopback(int port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(quint16(port));
        return addr;
    }
    // Small packets go at once: the client's own short requests must not wait for acknowledgements.
    static void noDelay(int fd) {
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    void wake() {
        const char c = 0;
        [[maybe_unused]] const ssize_t n = write(wake_[1], &c, 1);
    }
    void arm(const QByteArray& text, std::function<void()> action) {
        std::lock_guard lock(mutex_);
        text_ = text;
        action_ = std::move(action);
        met_ = false;
    }
    static bool sendAll(int fd, const char* data, ssize_t size) {
        while (size > 0) {
            const ssize_t n = send(fd, data, size_t(size), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n, size -= n;
        }
        return true;
    }
    void accept() {
        const int client = ::accept(listen_, nullptr, nullptr);
        if (client < 0)
            return;
        const int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = loopback(serverPort_);
        if (connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(client), close(server);
            return;
        }
        noDelay(client), noDelay(server);
        pairs_.push_back({client, server, {}, {}, {}, false, {}, false});
    }
    // Passes the bytes on now, or later when packets are held back.
    bool pass(std::deque<Held>& queue, int to, const QByteArray& bytes) {
        const long delay = delay_;
        if (delay <= 0 && queue.empty())
            return sendAll(to, bytes.constData(), bytes.size());
        queue.push_back({Clock::now() + std::chrono::milliseconds(delay), bytes});
        return true;
    }
    // False when the pair is to be closed at once.
    bool fromClient(Pair& p) {
        char buf[65536];
        const ssize_t n = recv(p.client, buf, sizeof buf, 0);
        if (n <= 0) {
            p.ending = true;
            return true;
        }
        const QByteArray chunk(buf, n);
        std::function<void()> action;
        bool cut = false;
        {
            std::lock_guard lock(mutex_);
            if (!text_.isEmpty() && (p.tail + chunk).contains(text_)) {
                text_.clear();
                action = std::move(action_);
                action_ = {};
                cut = !action;
                met_ = true;
            }
            p.tail = chunk.right(std::max<qsizetype>(0, text_.size() - 1));
        }
        if (cut)
            return false;
        if (action)
            action();
        if (!p.lastFromClient)
            p.question.clear();
        if (p.question.size() < 4)
            p.question += chunk.left(4 - p.question.size());
        p.lastFromClient = true;
        return pass(p.up, p.server, chunk);
    }
    bool fromServer(Pair& p) {
        char buf[65536];
        const ssize_t n = recv(p.server, buf, sizeof buf, 0);
        if (n <= 0) {
            p.ending = true;
            return true;
        }
        if (p.lastFromClient) {
            ++roundTrips_;
            if (p.question.size() == 4) {
                const auto* b = reinterpret_cast<const unsigned char*>(p.question.constData());
                std::lock_guard lock(mutex_);
                ++openings_[quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3]];
            }
        }
        p.lastFromClient = false;
        return pass(p.down, p.client, QByteArray(buf, n));
    }
    // Delivers what is due; false when a side is gone.
    static bool deliver(std::deque<Held>& queue, int to, Clock::time_point now) {
        while (!queue.empty() && queue.front().due <= now) {
            if (!sendAll(to, queue.front().bytes.constData(), queue.front().bytes.size()))
                return false;
            queue.pop_front();
        }
        return true;
    }
    // Milliseconds until the next held packet is due, or -1 for none.
    int timeout(Clock::time_point now) const {
        auto next = Clock::time_point::max();
        for (const Pair& p : pairs_)
            for (const std::deque<Held>* q : {&p.up, &p.down})
                if (!q->empty())
                    next = std::min(next, q->front().due);
        if (next == Clock::time_point::max())
            return -1;
        if (next <= now)
            return 0;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
        return int(std::max<long>(1, long(ms)));
    }
    void run() {
        while (!stop_) {
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
            // A pair that is ending is only waited on for its held packets.
            for (const Pair& p : pairs_)
                fds.push_back({p.ending ? -1 : p.client, POLLIN, 0}),
                    fds.push_back({p.ending ? -1 : p.server, POLLIN, 0});
            if (poll(fds.data(), fds.size(), timeout(Clock::now())) < 0)
                continue;
            if (fds[0].revents & POLLIN) {
                char drain[64];
                [[maybe_unused]] const ssize_t n = read(wake_[0], drain, sizeof drain);
                if (stop_)
                    break;
            }
            const auto now = Clock::now();
            std::vector<Pair> kept;
            for (size_t i = 0; i < pairs_.size(); ++i) {
                Pair& p = pairs_[i];
                const short c = fds[2 + 2 * i].revents, s = fds[3 + 2 * i].revents;
                bool alive = true;
                if (c & (POLLIN | POLLHUP | POLLERR))
                    alive = fromClient(p);
                if (alive && (s & (POLLIN | POLLHUP | POLLERR)))
                    alive = fromServer(p);
                alive = alive && deliver(p.up, p.server, now) && deliver(p.down, p.client, now);
                if (alive && !(p.ending && p.up.empty() && p.down.empty())) {
                    kept.push_back(std::move(p));
                } else {
                    shutdown(p.client, SHUT_RDWR), shutdown(p.server, SHUT_RDWR);
                    close(p.client), close(p.server);
                }
            }
            pairs_ = std::move(kept);
            // Only after the polled pairs are served: a pair accepted now has no entry in fds.
            if (fds[1].revents & POLLIN)
                accept();
        }
    }

    int serverPort_;
    int listen_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic_bool stop_{false};
    std::atomic_bool met_{false};
    std::atomic_long delay_{0};
    std::atomic_long roundTrips_{0};
    mutable std::mutex mutex_;
    std::map<quint32, long> openings_;
    QByteArray text_;
    std::function<void()> action_;
    std::vector<Pair> pairs_;
    std::thread thread_;
};

} // namespace vesk::test
