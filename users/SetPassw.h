#pragma once

// The password dialog of the user editor: a password typed twice, masked unless asked otherwise.

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfmSetPassw : public QDialog {
    Q_OBJECT
public:
    explicit TfmSetPassw(QWidget* parent = nullptr);

    QLabel* lblPassword;
    QLineEdit* edPassword;
    QLabel* lblConfirm;
    QLineEdit* edConfirm;
    QCheckBox* chbShowPassword;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    bool mr = false;

    void btnOKClick();
    void chbShowPasswordClick();
};

// The new password, or an empty text when the dialog was cancelled. userid is not used.
QString SetPassword(const QString& userid);
