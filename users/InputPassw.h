#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// The login dialog: the active users of the organisation and a password.
class TfmInputPassw : public QDialog {
    Q_OBJECT
public:
    explicit TfmInputPassw(QWidget* parent = nullptr);

    QLabel* Label3;
    QLabel* Label1;
    QComboBox* UserNameEdit;
    QLabel* Label2;
    QLineEdit* edPassword;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QLabel* Image1;
    int iLOGINParam = 0;
    bool mr = false;

    void btnOKClick();
    // The password's length follows the chosen user (LoginPasswordLength).
    void UserNameEditChange(const QString& name);
};
