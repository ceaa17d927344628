/*
 * Starts a virtual X server (Xvfb) and, when asked, openbox on it, then keeps one Xlib connection
 * through which every question about a program's windows is answered. Each query walks the
 * top-level windows, keeps the viewable ones whose _NET_WM_PID equals the given process id, and
 * matches them by their _NET_WM_NAME title. Closing and maximising are client messages sent the
 * way a window manager or a pager sends them, so the program reacts as to a user. The constructor
 * must succeed first: name_ stays empty on any failure, and the queries return empty, null or
 * false without a connection.
 */
#include "tests/core/XDisplay.h"

#include <QElapsedTimer>
#include <QThread>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/prctl.h>
#include <vector>

namespace vesk::test {

namespace {

// The header keeps the connection as void*, so no Xlib type appears there; this turns it back into
// a Display pointer.
Display* dpy(void* d) {
    return static_cast<Display*>(d);
}

// A property of a window as bytes; empty when it has none.
QByteArray property(Display* d, Window w, const char* name, Atom type) {
    // The length argument below counts 32-bit units, so at most 1024 items are read and nothing is
    // deleted from the window.
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(d, name, False);
    if (XGetWindowProperty(d, w, atom, 0, 1024, False, type, &actual, &format, &items, &after, &data) !=
            Success ||
        !data)
        return {};
    // Xlib hands 32-bit items over as longs.
    const qsizetype itemSize = format == 32 ? qsizetype(sizeof(long)) : format / 8;
    // With format 32, items are longs, so four CARDINAL items take 4 × 8 = 32 bytes where long is
    // 8 bytes, not 16.
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(items) * itemSize);
    XFree(data);
    return bytes;
}

// Reads one item; 0 when the window carries no _NET_WM_PID, so such windows match no real process.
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

// Only the UTF-8 _NET_WM_NAME is read; a window that sets just WM_NAME gets an empty title.
QString titleOf(Display* d, Window w) {
    return QString::fromUtf8(property(d, w, "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False)));
}

// The windows of a list on the root window (_NET_CLIENT_LIST...), in its order.
std::vector<Window> rootList(Display* d, const char* name) {
    // Window is an XID the size of a long, so each format-32 item becomes one Window; a missing
    // property gives an empty list.
    const QByteArray bytes = property(d, DefaultRootWindow(d), name, XA_WINDOW);
    std::vector<Window> windows(size_t(bytes.size()) / sizeof(Window));
    std::memcpy(windows.data(), bytes.constData(), windows.size() * sizeof(Window));
    return windows;
}

// The top-level windows of the display: the children of the root window, or under a window
// manager, which puts each into a frame of its own, the windows it manages.
std::vector<Window> topLevels(Display* d) {
    // openbox reparents each client into a frame, so the root's children would be frames without a
    // pid; the stacking list names the clients themselves, bottom to top.
    if (std::vector<Window> managed = rootList(d, "_NET_CLIENT_LIST_STACKING"); !managed.empty())
        return managed;
    // Without a window manager the root's children are the clients, which XQueryTree also lists
    // from the bottom of the stack up.
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
        return {};
    std::vector<Window> windows(children, children + count);
    if (children)
        XFree(children);
    return windows;
}

// The shown top-level windows of the process with their titles, from the bottom of the stack.
void eachWindow(Display* d, qint64 pid, const std::function<void(Window, const QString&)>& visit) {
    for (const Window w : topLevels(d)) {
        // IsViewable also requires every ancestor, the frame included, to be mapped; a window that
        // vanished makes XGetWindowAttributes fail and is skipped.
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(d, w, &attributes) || attributes.map_state != IsViewable ||
            pidOf(d, w) != pid)
            continue;
        visit(w, titleOf(d, w));
    }
}

// A window of the program under test may close between the listing of the windows and the
// questions about it; Xlib's own handler would end the test process on that BadWindow. The calls
// report their failure by their result, which the walk above already heeds.
int ignoreVanishedWindows(Display*, XErrorEvent*) {
    // Returning 0 makes Xlib carry on after the error instead of exiting.
    return 0;
}

} // namespace

// Steps run in order: Xvfb starts, its display number is read, the error handler is installed, the
// connection opens, and only then can openbox start, since it reads name_ as its DISPLAY.
XDisplay::XDisplay(bool windowManager) {
    // The server ends with the test, also when the test is killed (a time limit, a closed pipe).
    server_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The server writes its display number to standard output once it accepts connections.
    server_.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp")});
    // Every early return leaves name_ empty, which the tests take as a reason to skip.
    if (!server_.waitForStarted())
        return;
    QByteArray number;
    // Each wait lasts up to 10 s; when Xvfb exits before writing, waitForReadyRead fails and the
    // loop ends without a newline.
    while (!number.contains('\n') && server_.waitForReadyRead(10000))
        number += server_.readAllStandardOutput();
    if (!number.contains('\n'))
        return;
    // An output of "99\n" gives the name ":99".
    name_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    XSetErrorHandler(ignoreVanishedWindows);
    display_ = XOpenDisplay(name_.toLatin1().constData());
    // When openbox fails, display_ stays open while name_ is cleared, so the destructor still
    // closes it.
    if (!display_ || (windowManager && !startWindowManager()))
        name_.clear();
}

bool XDisplay::startWindowManager() {
    manager_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name_);
    manager_.setProcessEnvironment(env);
    // openbox's error output reaches the test's own stderr; its standard output is not forwarded.
    manager_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    manager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!manager_.waitForStarted())
        return false;
    // It runs once it announces itself on the root window.
    Display* d = dpy(display_);
    QElapsedTimer waited;
    waited.start();
    // Polls every 50 ms for up to 10 s and gives up at once if openbox exits; EWMH window managers
    // set this root property once they manage the screen.
    while (property(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).isEmpty()) {
        if (waited.elapsed() > 10000 || manager_.state() != QProcess::Running)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// The connection closes before the processes it talks to are stopped; each process gets up to 5 s
// to finish.
XDisplay::~XDisplay() {
    if (display_)
        XCloseDisplay(dpy(display_));
    if (manager_.state() != QProcess::NotRunning) {
        manager_.terminate();
        manager_.waitForFinished(5000);
    }
    server_.terminate();
    server_.waitForFinished(5000);
}

QStringList XDisplay::windowsOf(qint64 pid) const {
    QStringList titles;
    if (display_)
        eachWindow(dpy(display_), pid, [&](Window, const QString& title) { titles << title; });
    return titles;
}

// The do-while checks at least once even with a timeout of 0; with 1000 ms it checks about ten
// times, 100 ms apart.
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

// Only the first matching window gets WM_DELETE_WINDOW; true means the event was sent, not that
// the program closed it.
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
    // Flushes so the message leaves now rather than with the next request.
    XFlush(d);
    return sent;
}

QString XDisplay::activeTitle() const {
    if (!display_)
        return {};
    Display* d = dpy(display_);
    // Absent without a window manager, giving an empty title; None when no window is active.
    const std::vector<Window> active = rootList(d, "_NET_ACTIVE_WINDOW");
    return active.empty() || active.front() == None ? QString() : titleOf(d, active.front());
}

// Translating the client's origin to root coordinates gives its place on the screen even inside a
// frame; only the first matching window counts.
QRect XDisplay::geometryOf(qint64 pid, const QString& title) const {
    QRect found;
    if (!display_)
        return found;
    Display* d = dpy(display_);
    eachWindow(d, pid, [&](Window w, const QString& shown) {
        XWindowAttributes a;
        Window child = 0;
        int x = 0, y = 0;
        if (found.isNull() && shown == title && XGetWindowAttributes(d, w, &a) &&
            XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child))
            found = QRect(x, y, a.width, a.height);
    });
    return found;
}

// _NET_FRAME_EXTENTS lists left, right, top, bottom while QMargins takes left, top, right, bottom,
// hence the order 0, 2, 1, 3: extents 1, 1, 20, 1 around (100,120 500×300) give (99,100 502×321).
QRect XDisplay::frameOf(qint64 pid, const QString& title) const {
    QRect g = geometryOf(pid, title);
    if (g.isNull())
        return g;
    Display* d = dpy(display_);
    eachWindow(d, pid, [&](Window w, const QString& shown) {
        if (shown != title)
            return;
        const QByteArray extents = property(d, w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
        // Fewer than four longs, as without a window manager, leaves the client's geometry as it
        // is.
        if (extents.size() < 4 * qsizetype(sizeof(long)))
            return;
        const auto* e = reinterpret_cast<const long*>(extents.constData());
        g = g.marginsAdded(QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3])));
    });
    return g;
}

// Unlike close, the request goes to the root window with the substructure masks, where EWMH has
// the window manager pick it up; only the first matching window is asked.
bool XDisplay::maximize(qint64 pid, const QString& title) const {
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
        e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 1; // add
        e.xclient.data.l[1] = long(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
        e.xclient.data.l[2] = long(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
        e.xclient.data.l[3] = 1; // from an application
        sent = XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
                          &e) != 0;
    });
    XFlush(d);
    return sent;
}

// Both maximised atoms must be present: a state holding only MAXIMIZED_VERT counts 1 and gives
// false. Any one matching window being maximised is enough.
bool XDisplay::isMaximized(qint64 pid, const QString& title) const {
    if (!display_)
        return false;
    Display* d = dpy(display_);
    bool maximized = false;
    eachWindow(d, pid, [&](Window w, const QString& shown) {
        if (shown != title)
            return;
        const QByteArray state = property(d, w, "_NET_WM_STATE", XA_ATOM);
        const auto* atoms = reinterpret_cast<const long*>(state.constData());
        int found = 0;
        for (qsizetype i = 0; i < state.size() / qsizetype(sizeof(long)); ++i)
            found += Atom(atoms[i]) == XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False) ||
                     Atom(atoms[i]) == XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
        maximized = maximized || found == 2;
    });
    return maximized;
}

// The default screen of the server, 1280×800 as started above; empty without a connection.
QSize XDisplay::screenSize() const {
    if (!display_)
        return {};
    Display* d = dpy(display_);
    return {DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

} // namespace vesk::test
