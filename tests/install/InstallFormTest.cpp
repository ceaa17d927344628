/*
 * Tests the installation form TfmInstall and ShowInstall. The tests check the form's initial texts
 * and defaults, the browse button that fills the folder from a scripted file dialog, and the OK
 * checks that refuse a blank folder or a password the configuration cannot keep. They also check
 * that ShowInstall returns the folder and writes the typed user and password back only when OK is
 * pressed. Each test first creates a ScriptedDialogs object, so the message boxes and file dialogs
 * the form opens take their answers from the script rather than from a person.
 */
#include "app/InstallForm.h"
#include "tests/common/ScriptedDialogs.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using vesk::test::ScriptedDialogs;

TEST(InstallForm, ShowsItsControls) {
    ScriptedDialogs ui;
    TfmInstall f;
    EXPECT_EQ(f.windowTitle(), QString("ВЕСК"));
    EXPECT_EQ(f.lblFolder->text(), QString("Укажите папку для установки программы:"));
    EXPECT_EQ(f.lblUser->text(), QString("Введите имя пользователя для подключения к БД ВЕСК:"));
    EXPECT_EQ(f.lblPassword->text(), QString("Введите пароль для подключения к БД ВЕСК:"));
    EXPECT_EQ(f.edFolder->text(), QDir::homePath() + "/KEMBRA/VESK");
    EXPECT_TRUE(f.edFolder->isReadOnly());
    EXPECT_EQ(f.edPassw->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(f.btnOK->isDefault());
    EXPECT_EQ(f.btnCancel->text(), QString("Отмена"));
}

TEST(InstallForm, FolderIsChosenThroughTheBrowseDialog) {
    ScriptedDialogs ui;
    TfmInstall f;
    // An empty answer acts as a cancelled dialog: the folder keeps its default, and only a
    // non-empty answer replaces it.
    ui.answerFile({});
    f.btnFolderBrowse->click();
    EXPECT_EQ(f.edFolder->text(), QDir::homePath() + "/KEMBRA/VESK");
    ui.answerFile("/opt/vesk");
    f.btnFolderBrowse->click();
    EXPECT_EQ(f.edFolder->text(), QString("/opt/vesk"));
}

TEST(InstallForm, OkNeedsAFolder) {
    ScriptedDialogs ui;
    TfmInstall f;
    // A folder of spaces only counts as no folder: mr stays false and the warning is the last text
    // shown.
    f.edFolder->setText("  ");
    f.btnOK->click();
    EXPECT_FALSE(f.mr);
    EXPECT_EQ(ui.lastText(), QString("Укажите папку для установки программы !"));
    f.edFolder->setText("/opt/vesk");
    f.btnOK->click();
    EXPECT_TRUE(f.mr);
}

// A password the configuration file cannot keep is refused while it can be typed again.
TEST(InstallForm, OkRefusesAPasswordTheConfigurationCannotKeep) {
    ScriptedDialogs ui;
    TfmInstall f;
    f.edFolder->setText("/opt/vesk");
    // The Cyrillic letters make the password refused; the Latin "parol1" that follows is accepted,
    // so only the characters decide.
    f.edPassw->setText("пароль1");
    f.btnOK->click();
    EXPECT_FALSE(f.mr);
    EXPECT_TRUE(ui.lastText().startsWith("Этот пароль нельзя сохранить в файле настроек"))
        << ui.lastText().toStdString();
    f.edPassw->setText("parol1");
    f.btnOK->click();
    EXPECT_TRUE(f.mr);
}

// The dialog is modal: these run once it is up.
void whenShown(const std::function<void(TfmInstall&)>& act) {
    // A zero-delay timer runs once the event loop of the modal dialog is running, so the form can
    // be found as the active modal widget.
    QTimer::singleShot(0, [act] {
        auto* f = qobject_cast<TfmInstall*>(QApplication::activeModalWidget());
        // ASSERT_NE returns from this lambda only, so act is never called with a null form.
        ASSERT_NE(f, nullptr);
        act(*f);
    });
}

TEST(InstallForm, ShowInstallHandsBackWhatWasTyped) {
    ScriptedDialogs ui;
    QString user = "old", password = "secret";
    whenShown([](TfmInstall& f) {
        EXPECT_EQ(f.edUser->text(), QString("old"));
        EXPECT_EQ(f.edPassw->text(), QString("secret"));
        f.edUser->setText("SYSDBA");
        f.edPassw->setText("masterkey");
        f.btnOK->click();
    });
    // OK without touching the folder field returns the default folder and writes both fields back
    // into the caller's variables.
    EXPECT_EQ(ShowInstall(user, password), QDir::homePath() + "/KEMBRA/VESK");
    EXPECT_EQ(user, QString("SYSDBA"));
    EXPECT_EQ(password, QString("masterkey"));

    whenShown([](TfmInstall& f) {
        f.edUser->setText("other");
        f.btnCancel->click();
    });
    // Cancel returns an empty string, and user and password keep the values from the first call
    // although edUser was changed.
    EXPECT_EQ(ShowInstall(user, password), QString());
    EXPECT_EQ(user, QString("SYSDBA"));
    EXPECT_EQ(password, QString("masterkey"));
}

} // namespace
