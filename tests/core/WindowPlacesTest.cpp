// Windows come back where the user left them, under a window manager that frames them (openbox
// on a virtual display): a dialog opened again and again stands still, a main window maximised at
// exit is maximised again, and a window left partly off the screen opens wholly on it.

#include "tests/core/XDisplay.h"

#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Place {
    QRect client, frame;
    bool maximized = false;
};

class WindowPlaces : public ::testing::Test {
protected:
    void SetUp() override {
        if (x.name().isEmpty())
            GTEST_SKIP() << "no virtual X display (Xvfb) or window manager (openbox)";
    }
    // One opening of the probe's window, with what the user does to it before it closes.
    Place open(const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", x.name());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("XDG_CONFIG_HOME", config.path());
        p.setProcessEnvironment(env);
        p.start(GEOMETRY_PROBE, args);
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QStringList n = QString::fromLatin1(p.readAllStandardOutput()).split(' ');
        if (n.size() < 9) {
            ADD_FAILURE() << "the probe said: " << n.join(' ').toStdString();
            return {};
        }
        return {QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt()),
                QRect(n[4].toInt(), n[5].toInt(), n[6].toInt(), n[7].toInt()), n[8].trimmed() == "1"};
    }
    QRect screen() const { return QRect(QPoint(0, 0), x.screenSize()); }

    vesk::test::XDisplay x{true};
    QTemporaryDir config;
};

TEST_F(WindowPlaces, ADialogComesBackWhereItWasTimeAfterTime) {
    const Place first = open({"dialog"});
    ASSERT_TRUE(screen().contains(first.frame));
    EXPECT_NE(first.frame, first.client) << "framed by the window manager";
    for (int again = 1; again <= 2; ++again) {
        const Place next = open({"dialog"});
        EXPECT_EQ(next.client, first.client) << "opening " << again + 1 << " moved it";
        EXPECT_EQ(next.frame, first.frame);
    }
    // Moved by the user, it comes back there, twice.
    const Place moved = open({"dialog", "place", "40", "60", "520", "310"});
    for (int again = 1; again <= 2; ++again)
        EXPECT_EQ(open({"dialog"}).client, moved.client) << again;
}

TEST_F(WindowPlaces, AMainWindowMaximisedAtExitComesBackMaximised) {
    EXPECT_TRUE(open({"main", "maximize"}).maximized);
    for (int again = 1; again <= 2; ++again) {
        const Place next = open({"main"});
        EXPECT_TRUE(next.maximized) << again;
        EXPECT_TRUE(screen().contains(next.frame)) << again;
    }
}

TEST_F(WindowPlaces, AWindowLeftPartlyOffTheScreenOpensWhollyOnIt) {
    const QSize size = x.screenSize();
    for (const QStringList& kind : {QStringList{"dialog"}, QStringList{"main"}}) {
        open(kind + QStringList{"place", QString::number(size.width() - 200),
                                QString::number(size.height() - 100), "600", "400"});
        const Place next = open(kind);
        EXPECT_TRUE(screen().contains(next.frame))
            << kind.first().toStdString() << ": " << next.frame.x() << "," << next.frame.y() << " "
            << next.frame.width() << "x" << next.frame.height();
        EXPECT_EQ(next.client.size(), QSize(600, 400)) << "it fits as it is";
    }
}

} // namespace
