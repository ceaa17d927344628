#pragma once

// A virtual X display for a test (Xvfb), with or without a window manager (openbox), and what a
// user does there: sees the windows a program shows, by their titles, which of them is in front
// and active and where each stands, and closes one with its close button.

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

namespace vesk::test {

class XDisplay {
public:
    // With `windowManager`, openbox runs on the display as on a desktop: it frames the windows,
    // keeps "stay on top" windows above the others and gives the keyboard to one window.
    explicit XDisplay(bool windowManager = false);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // ":N"; empty when the server (or the window manager asked for) did not start.
    const QString& name() const { return name_; }
    // The titles of the windows the process shows now, from the bottom of the stack to its top.
    QStringList windowsOf(qint64 pid) const;
    // Waits until the process shows a window of the title (any window when the title is empty);
    // false when none came within the time.
    bool waitForWindow(qint64 pid, const QString& title, int timeoutMs) const;
    // The close button of the process's window of the title, as a window manager sends it.
    bool close(qint64 pid, const QString& title) const;

    // Under the window manager: the title of the active window, the one that has the keyboard.
    QString activeTitle() const;
    // Where the window of the title stands on the screen, its frame left out; null when the
    // process shows none.
    QRect geometryOf(qint64 pid, const QString& title) const;
    // The window manager's frame around it (title bar, borders) included.
    QRect frameOf(qint64 pid, const QString& title) const;
    // The screen's size.
    QSize screenSize() const;
    // The maximise button of the window of the title, as the window manager hears it; and whether
    // the window is maximised.
    bool maximize(qint64 pid, const QString& title) const;
    bool isMaximized(qint64 pid, const QString& title) const;

private:
    bool startWindowManager();
    QProcess server_;
    QProcess manager_;
    QString name_;
    void* display_ = nullptr;
};

} // namespace vesk::test
