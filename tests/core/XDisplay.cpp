#include "tests/core/XDisplay.h"

#include <QElapsedTimer>
#include <QThread>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <csignal>
#include <functional>
#include <sys/prctl.h>

namespace vesk::test {

namespace {

Display* dpy(void* d) {
    return static_cast<Display*>(d);
}

// A property of a window as bytes; empty when it has none.
QByteArray property(Display* d, Window w, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(d, name, False);
    if (XGetWindowProperty(d, w, atom, 0, 1024, False, type, &actual, &format, &items, &after, &data) !=
            Success ||
        !data)
        return {};
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(items) * (format / 8));
    XFree(data);
    return bytes;
}

qint64 pidOf(Display* d, Window w) {
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &actual,
                           &format, &items, &after, &data) != Success ||
        !data)
        return 0;
    const qint64 pid = items == 1 ? qint64(*reinterpret_cast<const unsigned long*>(data)) : 0;
    XFree(data);
    return pid;
}

// The shown top-level windows of the process with their titles.
void eachWindow(Display* d, qint64 pid, const std::function<void(Window, const QString&)>& visit) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable ||
            pidOf(d, children[i]) != pid)
            continue;
        visit(children[i], QString::fromUtf8(property(d, children[i], "_NET_WM_NAME",
                                                      XInternAtom(d, "UTF8_STRING", False))));
    }
    if (children)
        XFree(children);
}

// A window of the program under test may close between the listing of the windows and the
// questions about it; Xlib's own handler would end the test process on that BadWindow. The calls
// report their failure by their result, which the walk above already heeds.
int ignoreVanishedWindows(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

XDisplay::XDisplay() {
    // The server ends with the test, also when the test is killed (a time limit, a closed pipe).
    server_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The server writes its display number to standard output once it accepts connections.
    server_.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp")});
    if (!server_.waitForStarted())
        return;
    QByteArray number;
    while (!number.contains('\n') && server_.waitForReadyRead(10000))
        number += server_.readAllStandardOutput();
    if (!number.contains('\n'))
        return;
    name_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    XSetErrorHandler(ignoreVanishedWindows);
    display_ = XOpenDisplay(name_.toLatin1().constData());
    if (!display_)
        name_.clear();
}

XDisplay::~XDisplay() {
    if (display_)
        XCloseDisplay(dpy(display_));
    server_.terminate();
    server_.waitForFinished(5000);
}

QStringList XDisplay::windowsOf(qint64 pid) const {
    QStringList titles;
    if (display_)
        eachWindow(dpy(display_), pid, [&](Window, const QString& title) { titles << title; });
    return titles;
}

bool XDisplay::waitForWindow(qint64 pid, const QString& title, int timeoutMs) const {
    QElapsedTimer waited;
    waited.start();
    do {
        const QStringList shown = windowsOf(pid);
        if (title.isEmpty() ? !shown.isEmpty() : shown.contains(title))
            return true;
        QThread::msleep(100);
    } while (waited.elapsed() < timeoutMs);
    return false;
}

bool XDisplay::close(qint64 pid, const QString& title) const {
    if (!display_)
        return false;
    Display* d = dpy(display_);
    bool sent = false;
    eachWindow(d, pid, [&](Window w, const QString& shown) {
        if (sent || shown != title)
            return;
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        sent = XSendEvent(d, w, False, NoEventMask, &e) != 0;
    });
    XFlush(d);
    return sent;
}

} // namespace vesk::test
