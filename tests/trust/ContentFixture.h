#pragma once

// What the content tests share: settings of their own, the hostile stylesheets, the helper
// processes the client started, and a node that takes a request and never answers.

#include "core/Config.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace trust {

// Values of section MAIN in a configuration file of this test's own, for the lifetime of the scope.
class Settings {
public:
    explicit Settings(const std::vector<std::pair<QString, QString>>& values) {
        vesk::setProgramPath(dir_.filePath(QStringLiteral("vesk")));
        for (const auto& [ident, value] : values)
            WriteRegIni({}, ident, value);
    }
    ~Settings() { vesk::setProgramPath({}); }
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

private:
    QTemporaryDir dir_;
};

// Limits short enough for a test: the hostile stylesheets reach them in seconds.
inline std::vector<std::pair<QString, QString>> shortLimits() {
    return {{QStringLiteral("XsltSeconds"), QStringLiteral("3")},
            {QStringLiteral("XsltMemoryMB"), QStringLiteral("64")}};
}

// 2^64 template calls: it never returns, and it holds almost no memory.
inline QString exponentialStylesheet() {
    return QStringLiteral(
        R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/">
    <html><body><xsl:call-template name="twice"><xsl:with-param name="n" select="64"/></xsl:call-template></body></html>
  </xsl:template>
  <xsl:template name="twice">
    <xsl:param name="n"/>
    <xsl:if test="$n &gt; 0">
      <xsl:call-template name="twice"><xsl:with-param name="n" select="$n - 1"/></xsl:call-template>
      <xsl:call-template name="twice"><xsl:with-param name="n" select="$n - 1"/></xsl:call-template>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>)xsl");
}

// A string doubled at every call: gigabytes within seconds.
inline QString doublingStylesheet() {
    return QStringLiteral(
        R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/">
    <html><body><xsl:call-template name="double"><xsl:with-param name="s" select="'0123456789abcdef'"/></xsl:call-template></body></html>
  </xsl:template>
  <xsl:template name="double">
    <xsl:param name="s"/>
    <xsl:call-template name="double"><xsl:with-param name="s" select="concat($s, $s)"/></xsl:call-template>
  </xsl:template>
</xsl:stylesheet>)xsl");
}

inline QString plainStylesheet() {
    return QStringLiteral(
        R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><html><body><p><xsl:value-of select="."/></p></body></html></xsl:template>
</xsl:stylesheet>)xsl");
}

inline QString smallDocument() {
    return QStringLiteral("<doc>Здоров</doc>");
}

// The helper processes this process started and that have not been reaped: running, idle or
// ended without anyone waiting for them.
inline std::vector<pid_t> helperProcesses() {
    std::vector<pid_t> found;
    const QString self = QString::number(getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        std::ifstream stat(("/proc/" + entry + "/stat").toStdString());
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...
        const auto close = line.rfind(')');
        if (line.find("(vesk-xslt)") == std::string::npos || close == std::string::npos)
            continue;
        const QStringList rest = QString::fromStdString(line.substr(close + 2)).split(QLatin1Char(' '));
        if (rest.size() > 1 && rest[1] == self)
            found.push_back(pid);
    }
    return found;
}

// The state letter of a process (R, S, Z, ...); 0 when it is gone.
inline char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// A node that takes the request and never answers, until it is destroyed.
class StalledNode {
public:
    StalledNode() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(fd_, 1);
        thread_ = std::thread([this] { serve(); });
    }
    ~StalledNode() {
        shutdown(fd_, SHUT_RDWR);
        if (const int c = client_.load(); c >= 0)
            shutdown(c, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    StalledNode(const StalledNode&) = delete;
    StalledNode& operator=(const StalledNode&) = delete;

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/KEMBRA/").arg(port_); }
    // The bytes of the request that arrived so far.
    QByteArray received() const {
        std::lock_guard lock(mutex_);
        return request_;
    }

private:
    void serve() {
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0)
            return;
        client_ = c;
        char buf[4096];
        for (ssize_t n; (n = recv(c, buf, sizeof buf, 0)) > 0;) {
            std::lock_guard lock(mutex_);
            request_.append(buf, n);
        }
        close(c);
    }

    int fd_ = -1;
    quint16 port_ = 0;
    std::atomic<int> client_{-1};
    mutable std::mutex mutex_;
    QByteArray request_;
    std::thread thread_;
};

} // namespace trust
