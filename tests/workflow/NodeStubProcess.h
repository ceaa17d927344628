/*
 * Starts the given program with port 0 for the lifetime of the object and takes the bound port
 * from its first output line. The destructor asks the program to stop and kills it if it has not
 * finished after ten seconds.
 */
#pragma once

// vesk-nodestub on a free loopback port for the lifetime of the object.

#include <QProcess>
#include <QRegularExpression>
#include <QString>

namespace vesk::test {

class NodeStubProcess {
public:
    explicit NodeStubProcess(const QString& program) {
        p_.setProcessChannelMode(QProcess::SeparateChannels);
        p_.start(program, {"--port", "0"});
        p_.waitForReadyRead(30000);
        const auto m = QRegularExpression("127\\.0\\.0\\.1:(\\d+)").match(QString::fromUtf8(p_.readLine()));
        port_ = m.hasMatch() ? m.captured(1).toInt() : 0;
    }
    ~NodeStubProcess() {
        p_.terminate();
        if (!p_.waitForFinished(10000))
            p_.kill();
    }
    NodeStubProcess(const NodeStubProcess&) = delete;
    NodeStubProcess& operator=(const NodeStubProcess&) = delete;

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }
    int port() const { return port_; }

private:
    QProcess p_;
    int port_ = 0;
};

} // namespace vesk::test
