#pragma once

// A one-shot HTTP server on loopback: it takes one request and answers with the given bytes.

#include <QByteArray>
#include <QString>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vesk::test {

class LoopbackServer {
public:
    explicit LoopbackServer(QByteArray answer, QString path = QStringLiteral("/"))
        : answer_(std::move(answer)), path_(std::move(path)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binding to port 0 lets the kernel choose a free port, and getsockname reads back which
        // one.
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(fd_, 1);
        thread_ = std::thread([this] { serve(); });
    }
    // A server nobody called stops waiting.
    ~LoopbackServer() {
        // Shutting down the listening socket makes a blocked accept return with an error, so the
        // join below does not hang when no client came.
        shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        close(fd_);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_) + path_; }
    // The request as received; valid once the exchange is over.
    const QByteArray& request() {
        if (thread_.joinable())
            thread_.join();
        return request_;
    }

private:
    void serve() {
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0)
            return;
        char buf[65536];
        // Reading stops when the request is complete, or when the peer closes or errors. The
        // answer is sent in either case.
        while (!complete()) {
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request_.append(buf, n);
        }
        // With MSG_NOSIGNAL, a client that has already closed makes send fail instead of raising
        // SIGPIPE, which would end the test program.
        send(c, answer_.constData(), size_t(answer_.size()), MSG_NOSIGNAL);
        close(c);
    }
    bool complete() const {
        const qsizetype end = request_.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        // The header name is found case-insensitively on a lowercased copy, and 15 is the length
        // of "content-length:". Example: headers ending at index 100 with Content-Length 20 are
        // complete once 124 bytes have arrived.
        const qsizetype at = request_.toLower().indexOf("content-length:");
        const long length =
            at < 0 ? 0 : request_.mid(at + 15, request_.indexOf("\r\n", at) - at - 15).trimmed().toLong();
        return request_.size() >= end + 4 + length;
    }

    QByteArray answer_, request_;
    QString path_;
    int fd_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
};

// A listener on loopback that only notes whether anyone connected.
class QuietListener {
public:
    QuietListener() {
        // Non-blocking, so accept in called() returns at once with -1 when no connection is
        // queued.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(fd_, 4);
    }
    ~QuietListener() { close(fd_); }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1/").arg(port_) + path;
    }
    // Each call takes at most one queued connection, so a second call reports only a further
    // connection.
    bool called() const {
        const int c = accept(fd_, nullptr, nullptr);
        if (c >= 0)
            close(c);
        return c >= 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace vesk::test
