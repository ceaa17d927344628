/*
 * An installation dialog that asks for the target folder and for the user name and password for
 * the database connection. ShowInstall fills in the name and password, runs the dialog modally
 * and, only when OK has set mr, copies the typed values back and returns the folder text. The
 * folder field is read-only and starts at the default install folder with native separators. The
 * browse button replaces it only with a non-empty choice. The OK handler refuses an empty folder
 * and a password that CheckStorablePassword rejects before accepting.
 */
#include "app/InstallForm.h"
#include "core/Config.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/Install.h"
#include "widgets/FormKit.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

TfmInstall::TfmInstall(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("ВЕСК"));
    lblFolder = new QLabel(QStringLiteral("Укажите папку для установки программы:"));
    edFolder = new QLineEdit(QDir::toNativeSeparators(vesk::defaultInstallFolder()));
    edFolder->setReadOnly(true);
    btnFolderBrowse = new QToolButton;
    btnFolderBrowse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    lblUser = new QLabel(QStringLiteral("Введите имя пользователя для подключения к БД ВЕСК:"));
    edUser = new QLineEdit;
    lblPassword = new QLabel(QStringLiteral("Введите пароль для подключения к БД ВЕСК:"));
    edPassw = new QLineEdit;
    edPassw->setEchoMode(QLineEdit::Password);
    btnOK = new QPushButton(QStringLiteral("OK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"));

    auto* folder = new QHBoxLayout;
    folder->setSpacing(0);
    folder->addWidget(edFolder);
    folder->addWidget(btnFolderBrowse);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblFolder);
    layout->addLayout(folder);
    layout->addWidget(lblUser);
    layout->addWidget(edUser);
    layout->addWidget(lblPassword);
    layout->addWidget(edPassw);
    layout->addStretch();
    layout->addLayout(buttons);
    // A fixed dialog border at the designed size or what the labels need, whichever is larger.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumSize(337, 189);

    vesk::widgets::onClick(btnOK, this, &TfmInstall::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    vesk::widgets::onClick(btnFolderBrowse, this, &TfmInstall::btnFolderBrowseClick);
}

void TfmInstall::btnOKClick() {
    // Only emptiness after trimming is checked; the folder itself is not examined here.
    if (edFolder->text().trimmed().isEmpty())
        vesk::raise(QStringLiteral("Укажите папку для установки программы !"));
    // Refused here, while it can still be typed again, rather than stored changed.
    vesk::CheckStorablePassword(edPassw->text());
    // mr is reached only once both checks have passed, so ShowInstall copies nothing back
    // otherwise.
    mr = true;
    accept();
}

void TfmInstall::btnFolderBrowseClick() {
    // Browsing starts at installBrowseStart, not at the folder currently shown.
    const QString chosen = vesk::ui().chooseFolder(QStringLiteral("Выберите папку для установки программы"),
                                                   vesk::installBrowseStart());
    if (!chosen.isEmpty())
        edFolder->setText(QDir::toNativeSeparators(chosen));
}

QString ShowInstall(QString& user, QString& password) {
    TfmInstall form;
    form.edUser->setText(user);
    form.edPassw->setText(password);
    form.exec();
    if (!form.mr)
        return {};
    user = form.edUser->text();
    password = form.edPassw->text();
    // The folder comes back with native separators and untrimmed, as shown; the user name and
    // password come back as typed.
    return form.edFolder->text();
}
