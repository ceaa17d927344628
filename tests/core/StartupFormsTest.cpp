#include "app/ClientStart.h"
#include "app/DBPath.h"
#include "app/Splash.h"
#include "core/BuildVersion.h"
#include "core/Config.h"
#include "core/DBPathRules.h"
#include "core/DM1.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "core/RussianLocale.h"
#include "core/Version.h"
#include "tests/common/ScriptedDialogs.h"
#include "tests/common/TestDb.h"
#include "users/InputPassw.h"
#include "users/Login.h"
#include "widgets/FormStorage.h"
#include "widgets/QtDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

TEST(StartupForms, SplashShowsTheProgramVersion) {
    vesk::setProgramVersion("1.2.16.91");
    TfmSplash splash(false);
    EXPECT_EQ(splash.lblVersion->text(), QString("Версия 1.2.16.91"));
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(splash.size(), QSize(443, 413));
    vesk::setProgramVersion("");
    TfmSplash plain(true);
    EXPECT_EQ(plain.lblVersion->text(), QString("Версия 8.0"));
    EXPECT_FALSE(plain.windowFlags() & Qt::WindowStaysOnTopHint);
    vesk::setProgramVersion(QStringLiteral(VESK_VERSION_STRING));
}

// While a window of the program waits for the user, the splash is no longer above the others;
// once none waits it is again.
TEST(StartupForms, SplashStepsBackWhileAWindowWaits) {
    TfmSplash splash(false);
    splash.show();
    ASSERT_TRUE(splash.onTop());
    QDialog login;
    login.show();
    EXPECT_FALSE(splash.onTop());
    EXPECT_FALSE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    QMessageBox message;
    message.show();
    login.hide();
    QCoreApplication::processEvents();
    EXPECT_FALSE(splash.onTop()) << "the message still waits";
    message.hide();
    QCoreApplication::processEvents();
    EXPECT_TRUE(splash.onTop());
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST(StartupForms, DatabasePathDialogRefusesBadPathsAndRemembersGoodOnes) {
    QTemporaryDir dir;
    vesk::setProgramPath(dir.path() + "/VESK");
    vesk::test::ScriptedDialogs dialogs;
    TfmDBPath form;
    EXPECT_EQ(form.windowTitle(), QString("Выбор пути к базе данных"));
    form.cbDBPath->setEditText("  x.fdb ");
    EXPECT_THROW(form.btnOKClick(), vesk::MessageError);
    EXPECT_EQ(form.cbDBPath->currentText(), QString("x.fdb"));
    EXPECT_FALSE(form.mr);
    form.cbDBPath->setEditText("srv/3050:/var/db/vesk.fdb");
    form.btnOKClick();
    EXPECT_TRUE(form.mr);
    EXPECT_EQ(ReadRecentDBPaths(), QStringList{"srv/3050:/var/db/vesk.fdb"});
    // A chosen file replaces the text.
    dialogs.answerFile("/data/base.fdb");
    form.btnOpenClick();
    EXPECT_EQ(form.cbDBPath->currentText(), QString("/data/base.fdb"));
    vesk::setProgramPath({});
}

TEST(StartupForms, LoginDialogMasksThePasswordAndStaysOpenOnAWrongOne) {
    vesk::test::TestDb db;
    db.exec("insert into S_USER (NAME, FAM, IM, OT, ORGANIZATION_ID, LOCALADMIN, PASSW, LOCALID) "
            "values ('IVANOV', 'Ф', 'И', 'О', 'ORG1', '-', 'pw', 'L1')");
    TDM dm;
    DM = &dm;
    dm.Database.setDatabaseName(db.path());
    dm.Database.setUserName("SYSDBA");
    dm.Database.setPassword("masterkey");
    dm.Database.connect();
    dm.Transaction.start();
    vesk::test::ScriptedDialogs dialogs;
    TfmInputPassw form;
    EXPECT_EQ(form.windowTitle(), QString("Регистрация"));
    EXPECT_EQ(form.edPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.edPassword->maxLength(), 8);
    form.UserNameEdit->addItem("IVANOV");
    form.edPassword->setText("wrong");
    EXPECT_THROW(form.btnOKClick(), vesk::MessageError);
    EXPECT_FALSE(form.mr);
    form.edPassword->setText("pw");
    form.btnOKClick();
    EXPECT_TRUE(form.mr);
    EXPECT_EQ(vesk::login().pSIGNER_ID, QString("L1"));
    DM = nullptr;
    ClearLoginState();
}

// The local administrator's password is the configured database password, typed whole; the
// application passwords of the others stay at 8 characters.
TEST(StartupForms, TheAdministratorTypesTheWholeConfiguredPassword) {
    QTemporaryDir dir;
    vesk::setProgramPath(dir.path() + "/VESK");
    WriteRegIni({}, "Password", "masterkey2024");
    vesk::test::TestDb db;
    for (const char* row : {"('ADMIN', '+', null)", "('IVANOV', '-', 'pw')"})
        db.exec(
            QString("insert into S_USER (NAME, LOCALADMIN, PASSW, FAM, IM, OT, ORGANIZATION_ID) values ") +
            QString(row).replace(")", ", 'Ф', 'И', 'О', 'ORG1')"));
    TDM dm;
    DM = &dm;
    dm.Database.setDatabaseName(db.path());
    dm.Database.setUserName("SYSDBA");
    dm.Database.setPassword("masterkey");
    dm.Database.connect();
    dm.Transaction.start();
    vesk::test::ScriptedDialogs dialogs;
    {
        TfmInputPassw form;
        form.UserNameEdit->addItems({"ADMIN", "IVANOV"});
        QTest::keyClicks(form.edPassword, "masterkey2024");
        EXPECT_EQ(form.edPassword->text(), QString("masterkey2024"));
        form.btnOKClick();
        EXPECT_TRUE(form.mr);
        EXPECT_TRUE(vesk::login().pLocalAdmin);
        // Choosing an employee afterwards keeps only what his password can hold.
        form.UserNameEdit->setCurrentIndex(1);
        EXPECT_EQ(form.edPassword->maxLength(), 8);
        EXPECT_EQ(form.edPassword->text(), QString("masterke"));
    }
    {
        TfmInputPassw form;
        form.UserNameEdit->addItems({"IVANOV", "ADMIN"});
        QTest::keyClicks(form.edPassword, "pw3456789");
        EXPECT_EQ(form.edPassword->text(), QString("pw345678"));
    }
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.lastText().toStdString();
    DM = nullptr;
    ClearLoginState();
    vesk::setProgramPath({});
}

// The standard buttons of the prompts read in Russian, as everything else the user meets.
TEST(StartupForms, StandardButtonsReadInRussian) {
    vesk::useRussianLocale();
    QMessageBox box(QMessageBox::Question, "Подтверждение", "Удалить этот документ?",
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove('&'), "Да");
    EXPECT_EQ(box.button(QMessageBox::No)->text().remove('&'), "Нет");
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove('&'), "Отмена");
    QInputDialog pin;
    EXPECT_EQ(pin.cancelButtonText().remove('&'), "Отмена");
}

// The token PIN prompt is short, its caption long: the box is wide enough for the caption in a
// title bar beside the window's icon and buttons, and still answers with what was typed.
TEST(StartupForms, InputBoxShowsItsCaptionWhole) {
    const QString caption = "Введите PIN код для доступа к ключу";
    int width = 0, needed = 0;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        QFont title = box->font();
        title.setBold(true);
        width = box->width();
        needed = QFontMetrics(title).horizontalAdvance(caption) + 3 * box->fontMetrics().height();
        box->setTextValue("87654321");
        box->accept();
    });
    vesk::QtDialogs dialogs;
    EXPECT_EQ(dialogs.inputText(caption, "PIN код:", "12345678", true), std::optional<QString>("87654321"));
    EXPECT_GE(width, needed);
}

// A file handed to the desktop is opened when xdg-open says so or a program keeps it; when no
// program takes it, the caller hears of it and says so.
TEST(StartupForms, OpeningAFileSaysWhetherAProgramTookIt) {
    QTemporaryDir bin;
    const QString asked = bin.filePath("asked");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
    const struct {
        const char* opener;
        bool opened;
    } cases[] = {
        {"exit 0", true},                                  // a desktop's opener that started the program
        {"echo 'no method available' >&2; exit 3", false}, // no program for the file
        {"exit 4", false},                                 // the program failed at once
        {"sleep 4", true},                                 // the program runs in xdg-open's place
    };
    vesk::QtDialogs dialogs;
    for (const auto& c : cases) {
        QFile script(bin.filePath("xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QByteArray("#!/bin/sh\necho \"$1\" > '") + QFile::encodeName(asked) + "'\n" + c.opener +
                     "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::remove(asked);
        EXPECT_EQ(dialogs.openWithDefaultProgram("/tmp/VESK/Статистика.xlsx"), c.opened) << c.opener;
        QFile answer(asked);
        ASSERT_TRUE(answer.open(QIODevice::ReadOnly)) << c.opener;
        EXPECT_EQ(QString::fromUtf8(answer.readAll()).trimmed(), "/tmp/VESK/Статистика.xlsx");
    }
    // The program that kept the file ends; its opener's process is then let go.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 2500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    qputenv("PATH", path);
}

// A window remembered on a larger screen, or off to the side, opens whole on this one.
TEST(StartupForms, RestoredWindowsFitTheScreen) {
    QTemporaryDir dir;
    vesk::setProgramPath(dir.path() + "/VESK");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        QRect saved;
    } cases[] = {
        {{5000, 4000, 3000, 2000}},
        {{-900, -700, 300, 200}},
        {{screen.right() - 50, screen.top() + 10, 400, 300}},
    };
    for (const Case& c : cases) {
        QWidget wide;
        wide.setGeometry(c.saved);
        vesk::widgets::saveFormPosition(&wide, "fmTest");
        QWidget form;
        form.setMinimumSize(200, 100);
        vesk::widgets::restoreFormPosition(&form, "fmTest");
        EXPECT_TRUE(screen.contains(form.frameGeometry())) << c.saved.x() << " " << c.saved.y();
        // Room is left for the frame a window manager puts around it, its title bar above all.
        if (c.saved.width() < screen.width() - 50 && c.saved.height() < screen.height() - 50) {
            EXPECT_EQ(form.size(), c.saved.size());
        } else {
            EXPECT_LE(form.width(), screen.width());
            EXPECT_LT(form.height(), screen.height() - 10);
        }
    }
}
