/*
 * A login dialog with a user-name combo box and a password field. The constructor lays the widgets
 * out, puts the password first in tab order with focus on it, and wires OK to btnOKClick, Cancel
 * to reject, and name changes to UserNameEditChange. Password length follows the chosen name
 * through LoginPasswordLength. typeName switches the combo to a typed, validated and upper-cased
 * name. btnOKClick passes name, password and iLOGINParam to LoginOK; mr is set and the dialog
 * accepted only when LoginOK returns without throwing.
 */
#include "users/InputPassw.h"
#include "users/Login.h"
#include "widgets/FormKit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyle>

TfmInputPassw::TfmInputPassw(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      lblPrompt(new QLabel(QStringLiteral("Введите Ваше пользовательское имя и пароль"), this)),
      lblUser(new QLabel(QStringLiteral("Пользователь:"), this)), UserNameEdit(new QComboBox(this)),
      lblPassword(new QLabel(QStringLiteral("Пароль:"), this)), edPassword(new QLineEdit(this)),
      btnOK(new QPushButton(QStringLiteral("OK"), this)),
      btnCancel(new QPushButton(QStringLiteral("Отмена"), this)), lblIcon(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Регистрация"));
    // Eight matches the application password limit in LoginPasswordLength until a name change sets
    // the chosen user's own limit.
    edPassword->setMaxLength(8);
    edPassword->setEchoMode(QLineEdit::Password);
    lblIcon->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(32, 32));
    lblIcon->setFixedSize(32, 32);
    btnOK->setDefault(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(lblIcon, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(lblPrompt, 0, 1, 1, 3);
    grid->addWidget(lblUser, 1, 1);
    grid->addWidget(UserNameEdit, 1, 2);
    grid->addWidget(btnOK, 1, 3);
    grid->addWidget(lblPassword, 2, 1);
    grid->addWidget(edPassword, 2, 2);
    grid->addWidget(btnCancel, 2, 3);
    grid->setColumnStretch(2, 1);
    // Fixed at no less than 413 by 101 pixels, larger when the layout needs it.
    setFixedSize(qMax(413, sizeHint().width()), qMax(101, sizeHint().height()));
    setTabOrder(edPassword, UserNameEdit);
    setTabOrder(UserNameEdit, btnOK);
    setTabOrder(btnOK, btnCancel);
    edPassword->setFocus();

    vesk::widgets::onClick(btnOK, this, &TfmInputPassw::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    vesk::widgets::onSignal(UserNameEdit, &QComboBox::currentTextChanged, this,
                            [this](const QString& name) { UserNameEditChange(name); });
}

void TfmInputPassw::typeName() {
    UserNameEdit->setEditable(true);
    // An account's password is the server's, of any length, whatever name is typed.
    edPassword->setMaxLength(LoginPasswordLength(QString()));
    UserNameEdit->setInsertPolicy(QComboBox::NoInsert);
    // A user name: Latin letters, digits, "_" and "$", kept in capitals.
    QLineEdit* name = UserNameEdit->lineEdit();
    // A name can be at most 31 characters.
    name->setMaxLength(31);
    name->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9_$]*")), name));
    // The validator also accepts lower-case letters, and they are raised here. The cursor is saved
    // and restored because setText moves it to the end. textEdited fires only on the user's edits,
    // so the setText here does not trigger it again.
    connect(name, &QLineEdit::textEdited, name, [name](const QString& text) {
        const int at = name->cursorPosition();
        name->setText(text.toUpper());
        name->setCursorPosition(at);
    });
}

void TfmInputPassw::UserNameEditChange(const QString& name) {
    // Without user accounts a local administrator gets 32767 characters and any other user, or an
    // unknown name, gets 8.
    edPassword->setMaxLength(LoginPasswordLength(name));
}

void TfmInputPassw::btnOKClick() {
    LoginOK(UserNameEdit->currentText(), edPassword->text(), iLOGINParam);
    mr = true;
    accept();
}
