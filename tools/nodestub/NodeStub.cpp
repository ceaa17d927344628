/*
 * Answers the node's GetClearErrorsSQL SOAP 1.2 call over a minimal HTTP/1.1 server. Server
 * collects each connection's bytes in buffers_. parse waits until the headers and the
 * Content-Length body have arrived. answer then returns either a fault or an envelope carrying the
 * configured statement, and send writes it and closes the connection. continued_ marks sockets
 * that were already told 100 Continue. On disconnect both per-socket entries are dropped and the
 * socket is deleted later.
 */
#include "tools/nodestub/NodeStub.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QXmlStreamWriter>
#include <functional>
#include <iostream>
#include <optional>

namespace nodestub {

// Matching rows were posted and answered but carry no register id and one of three known error
// texts. Their send and response columns are nulled and TRY_COUNT is reset to 0.
const char DefaultSql[] =
    "update EMD set TS_SEND=null, ERROR=null, TS_RESPONSE=null, TEXT_RESPONSE=null, TRY_COUNT=0, "
    "SYNC_RESPONSE=null, TS_GETDOCUMENTFILE=null where TS_SEND is not null and TS_RESPONSE is not null and "
    "EMDRID is null and (ERROR starting with 'ЭП МО не верна' or ERROR containing 'Внутренняя ошибка' or "
    "ERROR containing 'Сервис временно недоступен') ";

namespace {

const QString Soap = QStringLiteral("http://www.w3.org/2003/05/soap-envelope");
const QString Ser = QStringLiteral("http://egisz.rosminzdrav.ru/iehr/emdr/service/");
// 1 MiB, counting headers and body together.
constexpr qsizetype MaxRequest = 1 << 20;

// writeEndDocument closes every element still open, so a body callback may leave its elements
// open, as fault does.
QByteArray envelope(const std::function<void(QXmlStreamWriter&)>& body) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeNamespace(Soap, QStringLiteral("soap"));
    w.writeStartElement(Soap, QStringLiteral("Envelope"));
    w.writeStartElement(Soap, QStringLiteral("Body"));
    body(w);
    w.writeEndDocument();
    return out;
}

// Only the statuses answer and readFrom produce are named; any other status is labelled Internal
// Server Error.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 413:
        return "Payload Too Large";
    default:
        return "Internal Server Error";
    }
}

// Splitting on '\n' leaves the '\r' of each line, which trimmed removes. The first line whose name
// matches case-insensitively wins, and an empty array means the header is absent.
QByteArray header(const QByteArray& head, const QByteArray& name) {
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// For example, Content-Type `application/soap+xml; action="urn:s/GetClearErrorsSQL"` gives
// urn:s/GetClearErrorsSQL. Without an action parameter, SOAPAction is used with its surrounding
// quotes removed.
QByteArray actionOf(const QByteArray& head) {
    static const QRegularExpression param(QStringLiteral("action\\s*=\\s*\"?([^\";]*)\"?"),
                                          QRegularExpression::CaseInsensitiveOption);
    const auto m = param.match(QString::fromLatin1(header(head, "Content-Type")));
    if (m.hasMatch())
        return m.captured(1).toLatin1();
    QByteArray soapAction = header(head, "SOAPAction");
    if (soapAction.startsWith('"') && soapAction.endsWith('"'))
        soapAction = soapAction.mid(1, soapAction.size() - 2);
    return soapAction;
}

// The request, once all of it has arrived; nothing while more is to come.
std::optional<Request> parse(const QByteArray& buffer) {
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    const QByteArray head = buffer.left(end);
    // A missing Content-Length converts to 0, so the request ends at the blank line. With end 100
    // and length 50, 154 bytes must be buffered.
    const qsizetype length = header(head, "Content-Length").toLongLong();
    if (buffer.size() < end + 4 + length)
        return std::nullopt;
    // The method is the request line's text up to its first space.
    return Request{head.left(head.indexOf(' ')), actionOf(head), buffer.mid(end + 4, length)};
}

void send(QTcpSocket* socket, const Answer& a) {
    socket->write("HTTP/1.1 " + QByteArray::number(a.status) + ' ' + reasonPhrase(a.status) + "\r\n" +
                  "Content-Type: application/soap+xml; charset=utf-8\r\n" + "Content-Length: " +
                  QByteArray::number(a.body.size()) + "\r\n" + "Connection: close\r\n\r\n" + a.body);
    // One request per connection.
    socket->disconnectFromHost();
}

} // namespace

QByteArray clearErrorsResponse(const QString& sql) {
    return envelope([&](QXmlStreamWriter& w) {
        w.writeStartElement(QStringLiteral("ns:GetClearErrorsSQLResponse"));
        w.writeAttribute(QStringLiteral("xmlns:ns"), Ser);
        w.writeTextElement(QStringLiteral("ns:SQLText"), sql);
    });
}

QByteArray fault(const QString& code, const QString& reason) {
    return envelope([&](QXmlStreamWriter& w) {
        w.writeStartElement(Soap, QStringLiteral("Fault"));
        w.writeStartElement(Soap, QStringLiteral("Code"));
        // The "soap:" prefix matches the namespace prefix declared in envelope.
        w.writeTextElement(Soap, QStringLiteral("Value"), "soap:" + code);
        w.writeEndElement();
        w.writeStartElement(Soap, QStringLiteral("Reason"));
        w.writeStartElement(Soap, QStringLiteral("Text"));
        w.writeAttribute(QStringLiteral("xml:lang"), QStringLiteral("ru"));
        w.writeCharacters(reason);
    });
}

Answer answer(const Request& request, const QString& sql, bool fail) {
    if (request.method != "POST")
        return {400, fault(QStringLiteral("Sender"), QStringLiteral("Ожидается запрос POST"))};
    // Accepts the bare action name or any URI ending in "/GetClearErrorsSQL".
    if (request.action != "GetClearErrorsSQL" && !request.action.endsWith("/GetClearErrorsSQL"))
        return {500, fault(QStringLiteral("Sender"),
                           "Неизвестное действие: " + QString::fromUtf8(request.action))};
    // With fail set, every well-formed request gets a 500 Receiver fault, so the client's handling
    // of node errors can be exercised.
    if (fail)
        return {500, fault(QStringLiteral("Receiver"), QStringLiteral("Внутренняя ошибка сервиса узла"))};
    return {200, clearErrorsResponse(sql)};
}

void Server::incomingConnection(qintptr handle) {
    // Parented to the server, so sockets still open are destroyed with it.
    auto* socket = new QTcpSocket(this);
    socket->setSocketDescriptor(handle);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        buffers_.remove(socket);
        continued_.remove(socket);
        socket->deleteLater();
    });
}

void Server::readFrom(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    // After the 413 the buffer is not cleared; the disconnect handler drops it.
    if (buffer.size() > MaxRequest) {
        send(socket, {413, fault(QStringLiteral("Sender"), QStringLiteral("Запрос слишком велик"))});
        return;
    }
    const std::optional<Request> request = parse(buffer);
    if (!request) {
        // HTTP clients may hold a larger body back until they are told to go on.
        if (buffer.contains("\r\n\r\n") && !continued_.contains(socket) &&
            header(buffer.left(buffer.indexOf("\r\n\r\n")), "Expect")
                    .compare("100-continue", Qt::CaseInsensitive) == 0) {
            continued_.insert(socket);
            socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        return;
    }
    std::cerr << "action " << request->action.toStdString() << ": " << request->body.toStdString()
              << std::endl;
    send(socket, answer(*request, sql_, fail_));
    // Empties the entry for any bytes arriving before the socket finishes closing.
    buffer.clear();
}

} // namespace nodestub
