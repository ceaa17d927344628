#pragma once

// A one-shot HTTP server on loopback standing for the regional service node: it takes one
// request and answers with the given bytes.

#include "tests/common/LoopbackServer.h"

#include <QByteArray>
#include <QString>

namespace wf {

class LoopbackNode : public vesk::test::LoopbackServer {
public:
    explicit LoopbackNode(QByteArray answer)
        : vesk::test::LoopbackServer(std::move(answer), QStringLiteral("/KEMBRA/")) {}

    // An HTTP answer with a SOAP body.
    static QByteArray http(const QByteArray& body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    // The node's answer carrying a clearing statement.
    static QByteArray clearingAnswer(const QString& sql) {
        return http("<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                    "<GetClearErrorsSQLResponse><SQLText>" +
                    sql.toHtmlEscaped().toUtf8() +
                    "</SQLText></GetClearErrorsSQLResponse></soap:Body></soap:Envelope>");
    }
};

} // namespace wf
