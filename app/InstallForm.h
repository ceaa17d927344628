#pragma once

// The installation dialog.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class TfmInstall : public QDialog {
    Q_OBJECT
public:
    explicit TfmInstall(QWidget* parent = nullptr);

    QLabel* lblFolder;
    // The folder is chosen only through the browse button beside it.
    QLineEdit* edFolder;
    QToolButton* btnFolderBrowse;
    QLabel* lblUser;
    QLineEdit* edUser;
    QLabel* lblPassword;
    QLineEdit* edPassw;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    bool mr = false;

    void btnOKClick();
    void btnFolderBrowseClick();
};

// Shows the dialog pre-filled with `user` and `password`; on OK returns the folder and hands back
// what was typed, on cancel returns an empty text and leaves both unchanged.
QString ShowInstall(QString& user, QString& password);
