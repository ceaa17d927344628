/*
 * A modal password dialog with two masked fields of at most 8 characters and a box that shows both
 * in plain text. OK puts the trimmed password back into the first field and lets CheckNewPassword
 * judge the input. Only when that check returns does mr become true and the dialog close.
 * SetPassword runs the dialog and returns the first field's text, or an empty text while mr is
 * false.
 */
#include "users/SetPassw.h"

#include "signature/CertText.h"
#include "users/UserEdit.h"
#include "widgets/FormKit.h"
#include "widgets/InputHint.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfmSetPassw::TfmSetPassw(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      lblPassword(new QLabel(QStringLiteral("Пароль:"), this)), edPassword(new QLineEdit(this)),
      lblConfirm(new QLabel(QStringLiteral("Подтверждение пароля:"), this)), edConfirm(new QLineEdit(this)),
      chbShowPassword(new QCheckBox(QStringLiteral("Показать пароль"), this)),
      btnOK(new QPushButton(QStringLiteral("OK"), this)),
      btnCancel(new QPushButton(QStringLiteral("Отмена"), this)) {
    setWindowTitle(QStringLiteral("Ввод пароля для пользователя"));
    for (QLineEdit* e : {edPassword, edConfirm}) {
        // Eight characters is the length the login dialog allows for an application password.
        vesk::widgets::limitText(e, 8);
        e->setEchoMode(QLineEdit::Password);
        e->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"
    }
    lblPassword->setBuddy(edPassword);
    lblConfirm->setBuddy(edConfirm);
    btnOK->setDefault(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(lblPassword, 0, 0);
    grid->addWidget(edPassword, 0, 1);
    grid->addWidget(lblConfirm, 1, 0);
    grid->addWidget(edConfirm, 1, 1);
    grid->addWidget(chbShowPassword, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 3, 0, 1, 2);
    setFixedSize(qMax(330, sizeHint().width()), sizeHint().height());
    // The first field has focus when the dialog opens.
    edPassword->setFocus();

    connect(chbShowPassword, &QCheckBox::toggled, this, [this] { chbShowPasswordClick(); });
    vesk::widgets::onClick(btnOK, this, &TfmSetPassw::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmSetPassw::chbShowPasswordClick() {
    // Both fields switch together, so the confirmation is always shown the same way as the
    // password.
    const auto mode = chbShowPassword->isChecked() ? QLineEdit::Normal : QLineEdit::Password;
    edPassword->setEchoMode(mode);
    edConfirm->setEchoMode(mode);
}

void TfmSetPassw::btnOKClick() {
    const QString typed = edPassword->text();
    // The trimmed password is what the user sees, also when it is refused.
    edPassword->setText(TrimControl(typed));
    // CheckNewPassword raises for an empty password or a confirmation that does not match. mr and
    // accept are then skipped, and the dialog stays open with the trimmed text shown.
    vesk::users::CheckNewPassword(typed, edConfirm->text());
    mr = true;
    accept();
}

QString SetPassword(const QString& userid) {
    (void)userid;
    TfmSetPassw form;
    form.exec();
    // The returned text is the trimmed one that btnOKClick wrote back into edPassword.
    return form.mr ? form.edPassword->text() : QString();
}
