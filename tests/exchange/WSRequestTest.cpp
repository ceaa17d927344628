/*
 * Tests WSRequest against a loopback HTTP server that sends one canned raw answer and keeps the
 * bytes it received. The tests check the outgoing SOAP 1.2 POST and its headers and body, which
 * answers come back as bytes, and which become a MessageError. Server answers are built with
 * http() or written out by hand, and raised() turns a failed call into its message text.
 */
#include "exchange/WSRequest.h"
#include "core/Errors.h"
#include "exchange/Register.h"

#include "tests/common/LoopbackServer.h"

#include <gtest/gtest.h>

namespace {

// The web service of these tests.
class LoopbackServer : public vesk::test::LoopbackServer {
public:
    // Every server here answers under /EMDAService/, the path the first test expects in the
    // request line.
    explicit LoopbackServer(QByteArray answer)
        : vesk::test::LoopbackServer(std::move(answer), QStringLiteral("/EMDAService/")) {}
};

// Builds a raw HTTP/1.1 answer whose Content-Length is counted from the body, e.g. "<ok/>" gives
// Content-Length: 5; Connection: close lets the connection's end also mark the answer's end.
QByteArray http(const QByteArray& status, const QByteArray& body,
                const QByteArray& contentType = "application/soap+xml") {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType +
           "; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Returns the MessageError's text, or an empty string when the call returns normally; any other
// exception passes through to the test.
QString raised(const QString& url, const QByteArray& request = "<x/>") {
    try {
        WSRequest(url, QStringLiteral("GetClearErrorsSQL"), request);
    } catch (const vesk::MessageError& e) {
        return e.message();
    }
    return {};
}

} // namespace

TEST(WSRequest, PostsSoap12AndReturnsTheAnswerBytes) {
    const QByteArray answer =
        QStringLiteral("<Envelope><Body><SQLText>update EMD set ERROR = null — ок</SQLText>"
                       "</Body></Envelope>")
            .toUtf8();
    LoopbackServer server(http("200 OK", answer));
    // The trailing "Ё" adds non-ASCII UTF-8 bytes, which must reach the server unchanged at the
    // end of the body.
    const QByteArray request = vesk::reg::GetClearErrorsSQLRequest() + QStringLiteral("Ё").toUtf8();
    EXPECT_EQ(WSRequest(server.url(), QStringLiteral("GetClearErrorsSQL"), request), answer);

    const QByteArray& got = server.request();
    EXPECT_TRUE(got.startsWith("POST /EMDAService/ HTTP/1.1\r\n")) << got.constData();
    // The request must carry this User-Agent and a Content-Type whose action parameter names the
    // method.
    EXPECT_TRUE(got.contains("\r\nUser-Agent: SOAP 1.2\r\n"));
    EXPECT_TRUE(got.contains(
        "\r\nContent-Type: application/soap+xml; charset=utf-8;action=\"GetClearErrorsSQL\"\r\n"));
    EXPECT_TRUE(got.endsWith("\r\n\r\n" + request));
}

TEST(WSRequest, LargeRequestsGoAtOnce) {
    LoopbackServer server(http("200 OK", "<ok/>"));
    // A body of a little over 2 MiB must arrive whole.
    const QByteArray request = "<x>" + QByteArray(qsizetype(2) * 1024 * 1024, 'x') + "</x>";
    EXPECT_EQ(WSRequest(server.url(), "a", request), QByteArray("<ok/>"));
    // No Expect header, so the body follows the headers without waiting for a 100 Continue.
    EXPECT_FALSE(server.request().contains("Expect:"));
    EXPECT_TRUE(server.request().endsWith(request));
}

TEST(WSRequest, FaultAnswersAreReturnedForTheCallerToRead) {
    const QByteArray fault =
        "<Envelope><Body><Fault><faultstring>bad</faultstring></Fault></Body></Envelope>";
    // Fault bodies under 500 and 400 statuses come back as bytes and are not raised.
    for (const QByteArray& status :
         {QByteArray("500 Internal Server Error"), QByteArray("400 Bad Request")}) {
        LoopbackServer server(http(status, fault));
        EXPECT_EQ(WSRequest(server.url(), "GetClearErrorsSQL", "<x/>"), fault);
    }
    // An empty 200 body yields an empty array, not an error.
    LoopbackServer empty(http("200 OK", ""));
    EXPECT_EQ(WSRequest(empty.url(), "GetClearErrorsSQL", "<x/>"), QByteArray());
}

TEST(WSRequest, AnswersLongerThanTheLimitAreRefused) {
    // An answer of exactly MaxAnswerBytes is accepted; one byte more is refused.
    const QByteArray longest(MaxAnswerBytes, 'a');
    LoopbackServer fits(http("200 OK", longest));
    EXPECT_EQ(WSRequest(fits.url(), "a", "<x/>").size(), MaxAnswerBytes);
    const QString tooLong = "Ошибка обмена данными с веб-сервисом %1:\r\nответ длиннее 16 МБ";
    // Announced by its length, and sent without one.
    LoopbackServer announced(http("200 OK", longest + 'a'));
    EXPECT_EQ(raised(announced.url()), tooLong.arg(announced.url()));
    // No Content-Length here, so the answer is read until the connection closes and the limit
    // applies while reading.
    LoopbackServer unannounced("HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\n"
                               "Connection: close\r\n\r\n" +
                               longest + "aaaa");
    EXPECT_EQ(raised(unannounced.url()), tooLong.arg(unannounced.url()));
}

TEST(WSRequest, TransportFailuresRaiseARussianMessageWithTheLibraryText) {
    {
        // A 404 with an HTML page is raised, and its message ends with the status.
        LoopbackServer server(http("404 Not Found", "<html><body>Not here</body></html>", "text/html"));
        const QString m = raised(server.url());
        EXPECT_TRUE(m.startsWith("Ошибка обмена данными с веб-сервисом " + server.url() + ":\r\n"))
            << m.toStdString();
        EXPECT_TRUE(m.endsWith("HTTP 404")) << m.toStdString();
    }
    {
        // Fewer bytes than announced: the answer is cut off.
        LoopbackServer server(
            "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n<Envelope><Bo");
        // Only the prefix is fixed, so a message longer than it shows that a reason follows.
        const QString m = raised(server.url());
        EXPECT_TRUE(m.startsWith("Ошибка обмена данными с веб-сервисом")) << m.toStdString();
        EXPECT_GT(m.size(), QString("Ошибка обмена данными с веб-сервисом " + server.url() + ":\r\n").size());
    }
    {
        // A port on which nobody listens.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        // With sin_port left at zero, bind takes a free port and getsockname reads it back;
        // closing the socket leaves nobody listening there.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            ADD_FAILURE() << "cannot bind a loopback port";
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(ntohs(addr.sin_port));
        close(fd);
        const QString m = raised(url);
        EXPECT_TRUE(m.startsWith("Ошибка обмена данными с веб-сервисом " + url + ":\r\n")) << m.toStdString();
        // Matches both "Connect" and "connect" in the library's text.
        EXPECT_TRUE(m.contains("onnect")) << m.toStdString(); // libcurl's own words
    }
    // An unknown scheme is also raised as a message.
    EXPECT_FALSE(raised("unknown-scheme://x").isEmpty());
    // A local file is not a web service, whatever the stored address says.
    const QString m = raised("file:///etc/hostname");
    EXPECT_TRUE(m.startsWith("Ошибка обмена данными с веб-сервисом file:///etc/hostname:\r\n"))
        << m.toStdString();
}
