#pragma once

// A loopback TCP proxy between the client and a database server that can break the connection
// at a chosen moment: when the client sends a packet carrying a given piece of text (a
// statement's SQL; the server's wire encryption must be off for the text to be seen), the
// packet is held back and either the connection is cut both ways, or an action runs first (the
// server is killed) and the packet then goes on to meet the dead server.

#include <QByteArray>
#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vesk::test {

class CuttingProxy {
public:
    explicit CuttingProxy(int serverPort) : serverPort_(serverPort) {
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
    ~CuttingProxy() {
        stop_ = true;
        const char c = 0;
        [[maybe_unused]] const ssize_t n = write(wake_[1], &c, 1);
        thread_.join();
        for (const Pair& p : pairs_)
            close(p.client), close(p.server);
        close(listen_);
        close(wake_[0]), close(wake_[1]);
    }
    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;

    int port() const { return port_; }

    // The next client packet that carries `text` is not forwarded: the connection it travels on
    // is closed both ways.
    void cutAt(const QByteArray& text) { arm(text, {}); }
    // The next client packet that carries `text` waits for `action` (run on the proxy's thread),
    // then goes on.
    void runAt(const QByteArray& text, std::function<void()> action) { arm(text, std::move(action)); }
    // Whether the armed text has been met.
    bool met() const { return met_; }

private:
    struct Pair {
        int client, server;
        QByteArray tail; // the end of the client's last packet, for a text split between two
    };

    static sockaddr_in loopback(int port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(quint16(port));
        return addr;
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
        pairs_.push_back({client, server, {}});
    }
    // False when the pair is to be closed.
    bool fromClient(Pair& p) {
        char buf[65536];
        const ssize_t n = recv(p.client, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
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
        return sendAll(p.server, buf, n);
    }
    static bool fromServer(const Pair& p) {
        char buf[65536];
        const ssize_t n = recv(p.server, buf, sizeof buf, 0);
        return n > 0 && sendAll(p.client, buf, n);
    }
    void run() {
        while (!stop_) {
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
            for (const Pair& p : pairs_)
                fds.push_back({p.client, POLLIN, 0}), fds.push_back({p.server, POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents)
                break;
            std::vector<Pair> kept;
            for (size_t i = 0; i < pairs_.size(); ++i) {
                Pair& p = pairs_[i];
                const short c = fds[2 + 2 * i].revents, s = fds[3 + 2 * i].revents;
                bool alive = true;
                if (c & (POLLIN | POLLHUP | POLLERR))
                    alive = fromClient(p);
                if (alive && (s & (POLLIN | POLLHUP | POLLERR)))
                    alive = fromServer(p);
                if (alive) {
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
    std::mutex mutex_;
    QByteArray text_;
    std::function<void()> action_;
    std::vector<Pair> pairs_;
    std::thread thread_;
};

} // namespace vesk::test
