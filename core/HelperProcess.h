#pragma once

// A helper program that works beside the client on one job at a time: its standard input and
// output are one socket; a job goes out as pieces of bytes, the answer comes back as one status
// byte, a 64-bit length and a payload of that length. Everything is non-blocking, so that the
// caller serves its windows and watches its time limit between turns.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <sys/types.h>
#include <vector>

namespace vesk {

class HelperProcess {
public:
    // How the answer's length is written: as the machine holds it (a helper of the same build)
    // or with the most significant byte first (a Java helper's DataOutputStream).
    enum class LengthOrder { Native, BigEndian };

    // An answer longer than `longestAnswer` is no answer of the helper's: the helper is ended.
    HelperProcess(LengthOrder order, quint64 longestAnswer);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Starts `args` (the program first; looked up in PATH when it has no "/") with its stop
    // signals as usual and none of the client's files; each socket buffer of `socketBuffer` bytes
    // when not 0. 0, or the error number when it could not start.
    int start(QList<QByteArray> args, int socketBuffer = 0);

    // False once the helper has ended, also when that happened while it waited for a job.
    bool alive();
    // The next job, sent as it is, piece after piece: never copied into one message.
    void give(std::vector<QByteArray> pieces);
    // Lets the helper work for up to `ms`; true once its answer is complete or it has ended.
    bool turn(int ms);
    // Whether the answer is complete; false when the helper ended without one.
    bool answered() const;
    char status() const { return in_.at(0); }
    QByteArrayView payload() const;
    // Ends the helper at once, also in the middle of a job.
    void end();

    // The helper's exit code, or -1 while it runs, after a signal or a broken answer.
    int exitCode() const;
    // Why the helper named `name` ended without an answer.
    QString endReason(const QString& name) const;

private:
    bool receive();
    quint64 announcedLength() const;
    void reap();

    LengthOrder order_;
    quint64 longestAnswer_;
    pid_t pid_ = -1;
    int fd_ = -1;
    bool ended_ = true;
    bool broken_ = false;
    int status_ = 0;
    std::vector<QByteArray> out_;
    std::size_t piece_ = 0;
    qsizetype sent_ = 0;
    QByteArray in_;
};

} // namespace vesk
