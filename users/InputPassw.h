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

    QLabel* lblPrompt;
    QLabel* lblUser;
    QComboBox* UserNameEdit;
    QLabel* lblPassword;
    QLineEdit* edPassword;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QLabel* lblIcon;
    int iLOGINParam = 0;
    bool mr = false;

    void btnOKClick();
    // The name is typed (an account of the server), the names offered only a choice.
    void typeName();
    // The password's length follows the chosen user (LoginPasswordLength).
    void UserNameEditChange(const QString& name);
};
