#include "users/InputPassw.h"
#include "core/Guard.h"
#include "users/Login.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QStyle>

TfmInputPassw::TfmInputPassw(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      Label3(new QLabel(QStringLiteral("Введите Ваше пользовательское имя и пароль"), this)),
      Label1(new QLabel(QStringLiteral("Пользователь:"), this)), UserNameEdit(new QComboBox(this)),
      Label2(new QLabel(QStringLiteral("Пароль:"), this)), edPassword(new QLineEdit(this)),
      btnOK(new QPushButton(QStringLiteral("OK"), this)),
      btnCancel(new QPushButton(QStringLiteral("Отмена"), this)), Image1(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Регистрация"));
    edPassword->setMaxLength(8);
    edPassword->setEchoMode(QLineEdit::Password);
    Image1->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(32, 32));
    Image1->setFixedSize(32, 32);
    btnOK->setDefault(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Image1, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(Label3, 0, 1, 1, 3);
    grid->addWidget(Label1, 1, 1);
    grid->addWidget(UserNameEdit, 1, 2);
    grid->addWidget(btnOK, 1, 3);
    grid->addWidget(Label2, 2, 1);
    grid->addWidget(edPassword, 2, 2);
    grid->addWidget(btnCancel, 2, 3);
    grid->setColumnStretch(2, 1);
    setFixedSize(qMax(413, sizeHint().width()), qMax(101, sizeHint().height()));
    setTabOrder(edPassword, UserNameEdit);
    setTabOrder(UserNameEdit, btnOK);
    setTabOrder(btnOK, btnCancel);
    edPassword->setFocus();

    connect(btnOK, &QPushButton::clicked, this, [this] { vesk::guard([this] { btnOKClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(UserNameEdit, &QComboBox::currentTextChanged, this,
            [this](const QString& name) { vesk::guard([&] { UserNameEditChange(name); }); });
}

void TfmInputPassw::UserNameEditChange(const QString& name) {
    edPassword->setMaxLength(LoginPasswordLength(name));
}

void TfmInputPassw::btnOKClick() {
    LoginOK(UserNameEdit->currentText(), edPassword->text(), iLOGINParam);
    mr = true;
    accept();
}
