#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QTcpServer>

class QTcpSocket;

namespace nodestub {

// The clearing statement the node hands out when no other is given: it makes refused documents
// whose error a new posting can cure ready for posting again. It ends in a condition followed
// by a blank, so that the client can append "and ..." conditions of its own.
extern const char DefaultSql[];

// One HTTP request as far as the stub reads it.
struct Request {
    QByteArray method;
    QByteArray action; // the SOAP action: action parameter of Content-Type, else SOAPAction
    QByteArray body;
};

// The answer to a request: HTTP status and a SOAP 1.2 envelope.
struct Answer {
    int status = 200;
    QByteArray body;
};

Answer answer(const Request& request, const QString& sql, bool fail);
QByteArray clearErrorsResponse(const QString& sql);
QByteArray fault(const QString& code, const QString& reason);

// A tiny HTTP/1.1 server: one request per connection, answered and closed.
class Server : public QTcpServer {
public:
    Server(QString sql, bool fail) : sql_(std::move(sql)), fail_(fail) {}

protected:
    void incomingConnection(qintptr handle) override;

private:
    void readFrom(QTcpSocket* socket);
    QString sql_;
    bool fail_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QSet<QTcpSocket*> continued_;
};

} // namespace nodestub
