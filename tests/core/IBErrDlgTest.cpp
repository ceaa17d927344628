/*
 * Checks the Firebird error dialog's fixed look and its details panel, which starts collapsed and
 * toggles on each click. A second test installs the dialog and calls `ShowIBException`. A zero
 * timer, fired inside the dialog's modal loop, records what the dialog shows, then clicks OK.
 * Afterwards the test checks that the splash kept its stay-on-top flag and the override cursor is
 * gone.
 */
#include "core/IBErrDlg.h"
#include "app/IBErrDlgForm.h"
#include "core/Config.h"
#include "tests/common/ScriptedDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Captured inside the modal loop and read after it ends. Defaults are the opposite of what the
// test expects, so a callback that never ran fails the checks.
struct Seen {
    QString caption, text, number, details, button;
    bool splashOnTop = true;
    bool arrowCursor = false;
};

} // namespace

TEST(IBErrDlg, OpensWithDetailsHiddenAndTogglesThem) {
    TfmIBErrDlg dlg;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QString("Ошибка сервера БД FireBird"));
    EXPECT_TRUE(dlg.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(dlg.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(dlg.OKBtn->isDefault());
    EXPECT_TRUE(dlg.lblErrorText->wordWrap());
    EXPECT_TRUE(dlg.edErNum->isReadOnly());
    EXPECT_TRUE(dlg.meMessageText->isReadOnly());
    EXPECT_FALSE(dlg.meMessageText->focusPolicy() & Qt::TabFocus);

    // The opening height is the full 224 minus the 121 of the hidden details panel.
    const int opening = dlg.height();
    EXPECT_EQ(opening, 224 - 121);
    EXPECT_EQ(dlg.width(), 380);
    EXPECT_EQ(dlg.DetailsBtn->text(), QString("&Сведения >>"));
    EXPECT_FALSE(dlg.pnDetails->isEnabled());

    // `processEvents` lets the resize apply before the heights are read.
    dlg.DetailsBtn->click();
    QApplication::processEvents();
    EXPECT_EQ(dlg.height(), 224);
    EXPECT_EQ(dlg.pnDetails->height(), 121);
    EXPECT_EQ(dlg.DetailsBtn->text(), QString("<< &Сведения"));
    EXPECT_TRUE(dlg.pnDetails->isEnabled());
    EXPECT_TRUE(dlg.detailsShown());

    dlg.DetailsBtn->click();
    QApplication::processEvents();
    EXPECT_EQ(dlg.height(), opening);
    EXPECT_EQ(dlg.DetailsBtn->text(), QString("&Сведения >>"));
    EXPECT_FALSE(dlg.pnDetails->isEnabled());
}

TEST(IBErrDlg, ReportFillsTheDialogAboveLoweredSplash) {
    vesk::test::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    vesk::setProgramPath(dir.filePath("vesk"));
    vesk::installIBErrDlg();
    QWidget splash(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    splash.show();

    Seen seen;
    QTimer answer;
    answer.setSingleShot(true);
    // `ShowIBException` blocks in the dialog's loop, so this callback is the only point where the
    // open dialog can be read.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<TfmIBErrDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        seen = {dlg->windowTitle(),
                dlg->lblErrorText->text(),
                dlg->edErNum->text(),
                dlg->meMessageText->toPlainText(),
                dlg->DetailsBtn->text(),
                splash.windowFlags().testFlag(Qt::WindowStaysOnTopHint),
                QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::ArrowCursor};
        // Clicking OK ends the modal loop, so `ShowIBException` returns.
        dlg->OKBtn->click();
    });
    // A zero timeout fires once an event loop runs, which here is the dialog's own loop.
    answer.start(0);
    ShowIBException(fb::Error(335544665,
                              "violation of PRIMARY or UNIQUE KEY constraint \"PK\" on table \"T\"\r\n"
                              "Problematic key value is (\"ID\" = 'E1')"),
                    nullptr);
    // Removes the global state the install set up, so later tests start clean.
    vesk::setIBErrView(nullptr);
    vesk::setProgramPath({});

    EXPECT_EQ(seen.caption, QString("Ошибка сервера БД FireBird"));
    EXPECT_EQ(seen.text, QString("Дубликат записи."));
    EXPECT_EQ(seen.number, QString("335544665"));
    // The CR LF of the server text is shown as a single line break.
    EXPECT_EQ(seen.details, QString("violation of PRIMARY or UNIQUE KEY constraint \"PK\" on table \"T\"\n"
                                    "Problematic key value is (\"ID\" = 'E1')"));
    EXPECT_EQ(seen.button, QString("&Сведения >>"));
    EXPECT_FALSE(seen.splashOnTop);
    EXPECT_TRUE(seen.arrowCursor);
    // After the dialog closes, the splash is on top and visible again, and no scripted message was
    // used.
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(dialogs.shown().isEmpty());
}
