#pragma once

// A virtual X display for a test (Xvfb) and what a user does there: sees the windows a program
// shows, by their titles, and closes one with its close button.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace vesk::test {

class XDisplay {
public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // ":N"; empty when the server did not start.
    const QString& name() const { return name_; }
    // The titles of the windows the process shows now.
    QStringList windowsOf(qint64 pid) const;
    // Waits until the process shows a window of the title (any window when the title is empty);
    // false when none came within the time.
    bool waitForWindow(qint64 pid, const QString& title, int timeoutMs) const;
    // The close button of the process's window of the title, as a window manager sends it.
    bool close(qint64 pid, const QString& title) const;

private:
    QProcess server_;
    QString name_;
    void* display_ = nullptr;
};

} // namespace vesk::test
