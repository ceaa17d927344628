// The regional node stub as its own process on loopback.

#include "tests/common/TestDb.h"
#include "tests/workflow/OutsideParties.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>

using namespace vesk::test;

namespace {

// The client's request, piece by piece as it sends it: one line, tabs between the pieces.
const QByteArray ClearErrorsRequest =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
    "<SOAP-ENV:Header>\t</SOAP-ENV:Header>\t<SOAP-ENV:Body>\t\t"
    "<s:GetClearErrorsSQL "
    "xmlns:s=\"http://egisz.rosminzdrav.ru/iehr/emdr/service/\">\t\t</s:GetClearErrorsSQL>"
    "\t</SOAP-ENV:Body></SOAP-ENV:Envelope>";

// This is the SOAP 1.2 way of naming the action, inside Content-Type; post sends it unless a test
// passes another header line.
const QByteArray Soap12Action =
    "Content-Type: application/soap+xml;charset=UTF-8;action=\"GetClearErrorsSQL\"";

// Status 0 with an empty body is what post returns when it could not connect.
struct Reply {
    int status = 0;
    QByteArray body;
};

class NodeStub {
public:
    // Extra arguments follow the fixed port 0. Stdout is read chunk by chunk until the listening
    // line gives the port, or until 30 seconds pass with no output, which leaves the port at 0 for
    // the tests to assert against.
    explicit NodeStub(const QStringList& args) {
        process_.start(QStringLiteral(VESK_NODESTUB), QStringList{"--port", "0"} + args);
        static const QRegularExpression listening("listening on 127\\.0\\.0\\.1:(\\d+)");
        while (process_.waitForReadyRead(30000)) {
            const auto m = listening.match(QString::fromLatin1(process_.readAllStandardOutput()));
            if (m.hasMatch()) {
                port_ = m.captured(1).toUShort();
                break;
            }
        }
    }
    // The stub is killed rather than terminated, so a test that checks a clean exit must stop the
    // process itself first, as the first test does with SIGTERM.
    ~NodeStub() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    quint16 port() const { return port_; }
    QProcess& process() { return process_; }

    // Writes a raw HTTP/1.1 POST and reads until ten seconds pass with nothing arriving and
    // nothing buffered, so it relies on the stub closing or going quiet after the answer.
    Reply post(const QByteArray& body, const QByteArray& actionHeader = Soap12Action) const {
        QTcpSocket s;
        s.connectToHost("127.0.0.1", port_);
        if (!s.waitForConnected(10000))
            return {};
        s.write("POST /kembra HTTP/1.1\r\nHost: 127.0.0.1\r\n" + actionHeader +
                "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray all;
        while (s.waitForReadyRead(10000) || s.bytesAvailable())
            all += s.readAll();
        const qsizetype split = all.indexOf("\r\n\r\n");
        // The status is the three characters after "HTTP/1.1 ", e.g. "HTTP/1.1 500 Internal Server
        // Error" gives 500; the body is everything after the first blank line, or empty when there
        // is none.
        return {all.mid(9, 3).toInt(), split < 0 ? QByteArray() : all.mid(split + 4)};
    }

private:
    QProcess process_;
    quint16 port_ = 0;
};

// Paths start below the envelope element, since xmlText walks from the document element.
const QStringList SqlText{"Body", "GetClearErrorsSQLResponse", "SQLText"};
const QStringList FaultText{"Body", "Fault", "Reason", "Text"};

TEST(NodeStub, AnswersTheClientsRequestWithAStatementTheClientCanExtend) {
    NodeStub stub({});
    ASSERT_NE(stub.port(), 0);
    const Reply reply = stub.post(ClearErrorsRequest);
    EXPECT_EQ(reply.status, 200);
    const std::optional<QString> sql = xmlText(reply.body, SqlText);
    ASSERT_TRUE(sql) << reply.body.toStdString();
    EXPECT_TRUE(sql->startsWith("update EMD set ")) << sql->toStdString();

    // The statement runs as the client runs it, with the client's conditions appended.
    TestDb db;
    struct Row {
        const char* id;
        const char* organization;
        const char* signer;
        const char* error;
        const char* emdrId;
        bool cleared;
    };
    const QList<Row> rows = {
        {"ORG-SIGN", "ORG1", "DOC1", "ЭП МО не верна: подпись не соответствует тексту документа", nullptr,
         true},
        {"OTHER-SIGNER", "ORG1", "DOC2", "ЭП МО не верна: подпись не соответствует тексту документа", nullptr,
         false},
        {"OTHER-ORG", "ORG2", "DOC1", "ЭП МО не верна: подпись не соответствует тексту документа", nullptr,
         false},
        {"EMPLOYEE", "ORG1", "DOC1", "ЭП сотрудника не верна: подпись не соответствует тексту документа",
         nullptr, false},
        {"REGISTERED", "ORG1", "DOC1", "ЭП МО не верна: старая ошибка", "1700000000001", false},
    };
    // Every row is inserted as already sent and answered, with TRY_COUNT 1 and the response time
    // set, so clearing shows up as these values being reset.
    for (const Row& r : rows)
        db.exec(
            "insert into EMD (ID, LOCALUID, KIND, ORGANIZATION, DOCUMENTNUMBER, CREATIONDATE, DESCRIPTION, "
            "SIGNER_ID, XML, TEXT, TS_MO_SIGN, TS_SEND, TRY_COUNT, SYNC_RESPONSE, ERROR, TS_RESPONSE, "
            "TEXT_RESPONSE, EMDRID) values (:ID, :ID, '169', :ORG, :ID, current_timestamp, 'Протокол', "
            ":SIGNER, '<x/>', '<x/>', current_timestamp, current_timestamp, 1, '<ack/>', :ERROR, "
            "current_timestamp, '<result/>', :EMDRID)",
            {{"ID", r.id},
             {"ORG", r.organization},
             {"SIGNER", r.signer},
             {"ERROR", r.error},
             {"EMDRID", r.emdrId ? QVariant(r.emdrId) : QVariant()}});
    // The appended text starts with "and" and no space, so the served statement must end in a
    // condition list followed by whitespace.
    const qint64 changed =
        db.exec(*sql + "and ORGANIZATION=:ORG and SIGNER_ID=:SIGNER", {{"ORG", "ORG1"}, {"SIGNER", "DOC1"}});
    // Of the five rows only ORG-SIGN should change: the ORG1/DOC1 filter drops OTHER-SIGNER and
    // OTHER-ORG, and the statement itself has to leave out EMPLOYEE's other error and REGISTERED
    // with its EMDRID.
    EXPECT_EQ(changed, 1);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        const QVariant sent = db.scalar("select TS_SEND from EMD where ID = :ID", {{"ID", r.id}});
        EXPECT_EQ(sent.isNull(), r.cleared);
        if (!r.cleared)
            continue;
        // The three values joined give "0" only when ERROR is null or empty, TRY_COUNT is 0 and
        // TS_RESPONSE is null; before clearing, the row would give its error text, then 1, then a
        // timestamp.
        EXPECT_EQ(db.scalar("select coalesce(ERROR, '') || coalesce(TRY_COUNT, -1) || "
                            "coalesce(cast(TS_RESPONSE as varchar(30)), '') from EMD where ID = :ID",
                            {{"ID", r.id}})
                      .toString(),
                  "0");
    }

    ::kill(pid_t(stub.process().processId()), SIGTERM);
    // SIGTERM must end the stub normally with exit code 0, and its stderr must show the request it
    // received.
    ASSERT_TRUE(stub.process().waitForFinished(10000));
    EXPECT_EQ(stub.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(stub.process().exitCode(), 0);
    EXPECT_TRUE(stub.process().readAllStandardError().contains("<s:GetClearErrorsSQL"));
}

TEST(NodeStub, HandsOutTheStatementOfAFileExactly) {
    QTemporaryDir dir;
    // The angle bracket, ampersand, quotes and trailing space check that the statement is escaped
    // in the XML answer and still comes back byte for byte.
    const QByteArray statement =
        "update EMD set TS_SEND=null where ERROR containing 'a < b & \"c\"' and TRY_COUNT > 0 ";
    QFile f(dir.filePath("clear.sql"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(statement);
    f.close();
    NodeStub stub({"--sql-file", f.fileName()});
    ASSERT_NE(stub.port(), 0);
    // A SOAP 1.1-style action header is understood as well.
    const Reply reply = stub.post(ClearErrorsRequest, "SOAPAction: \"GetClearErrorsSQL\"");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(xmlText(reply.body, SqlText), QString::fromUtf8(statement));
}

TEST(NodeStub, FailsWithASoapFault) {
    struct Case {
        QStringList args;
        QByteArray action;
        QString reason;
    };
    // One case forces the stub's internal failure with --fail, and the other names an action the
    // stub does not know; each must give a 500 answer with its own fault reason and no SQLText.
    const QList<Case> cases = {
        {{"--fail"}, Soap12Action, "Внутренняя ошибка сервиса узла"},
        {{},
         "Content-Type: application/soap+xml;charset=UTF-8;action=\"GetSomethingElse\"",
         "Неизвестное действие: GetSomethingElse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        NodeStub stub(c.args);
        ASSERT_NE(stub.port(), 0);
        const Reply reply = stub.post(ClearErrorsRequest, c.action);
        EXPECT_EQ(reply.status, 500);
        EXPECT_EQ(xmlText(reply.body, FaultText), c.reason) << reply.body.toStdString();
        EXPECT_FALSE(xmlText(reply.body, SqlText));
    }
}

} // namespace
