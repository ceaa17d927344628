// The tests' proxy counts what a slow link costs the client: one round trip for every time the
// traffic turns from the client's question to the server's answer, however the bytes are cut
// into packets, and tells them apart by how the question begins; held-back packets arrive whole
// and in order.

#include "tests/common/WireProxy.h"

#include <QList>

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

using vesk::test::WireProxy;

namespace {

// A server that answers every line it receives with the same line.
class LineEcho {
public:
    LineEcho() {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            ADD_FAILURE() << "the echo server cannot listen: " << std::strerror(errno);
        socklen_t len = sizeof addr;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(listen_, 1);
        thread_ = std::thread([this] { serve(); });
    }
    ~LineEcho() {
        shutdown(listen_, SHUT_RDWR);
        close(listen_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    void serve() {
        const int fd = accept(listen_, nullptr, nullptr);
        if (fd < 0)
            return;
        QByteArray pending;
        char buf[65536];
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) {
            pending.append(buf, n);
            for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
                const QByteArray line = pending.left(end + 1);
                pending.remove(0, end + 1);
                send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
            }
        }
        close(fd);
    }
    int listen_ = -1, port_ = 0;
    std::thread thread_;
};

class Client {
public:
    explicit Client(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(quint16(port));
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Client() { close(fd_); }
    bool ok() const { return ok_; }
    // Sends the pieces one after another, then reads until `expected` bytes came back.
    QByteArray ask(const QList<QByteArray>& pieces, qsizetype expected) const {
        for (const QByteArray& piece : pieces) {
            send(fd_, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a packet of its own
        }
        QByteArray answer;
        char buf[65536];
        while (answer.size() < expected) {
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            answer.append(buf, n);
        }
        return answer;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

TEST(WireProxy, CountsOneRoundTripPerQuestionAndAnswer) {
    LineEcho echo;
    WireProxy proxy(echo.port());
    Client client(proxy.port());
    ASSERT_TRUE(client.ok());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(client.ask({"question\n"}, 9), "question\n");
    EXPECT_EQ(client.ask({"other\n"}, 6), "other\n");
    EXPECT_EQ(proxy.roundTrips(), 4);
    EXPECT_EQ(proxy.roundTripsOpeningWith(0x71756573), 3); // "ques"

    // A question sent in pieces is still one question.
    proxy.resetRoundTrips();
    EXPECT_EQ(client.ask({"o", "ne ", "question ", "in pieces\n"}, 23), "one question in pieces\n");
    EXPECT_EQ(proxy.roundTrips(), 1);
    EXPECT_EQ(proxy.roundTripsOpeningWith(0x6f6e6520), 1); // "one "
    EXPECT_EQ(proxy.roundTripsOpeningWith(0x71756573), 0);
}

TEST(WireProxy, HeldBackPacketsArriveWholeAndInOrder) {
    LineEcho echo;
    WireProxy proxy(echo.port());
    proxy.setDelay(std::chrono::milliseconds(5));
    Client client(proxy.port());
    ASSERT_TRUE(client.ok());
    QByteArray large;
    for (int i = 0; large.size() < 1000000; ++i)
        large += QByteArray::number(i) + ' ';
    large += '\n';
    EXPECT_EQ(client.ask({large.left(300000), large.mid(300000)}, large.size()), large);
    EXPECT_EQ(client.ask({"after\n"}, 6), "after\n");
    EXPECT_EQ(proxy.roundTrips(), 2);
}

} // namespace
