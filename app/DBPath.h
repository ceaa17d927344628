#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

// The database path dialog.
class TfmDBPath : public QDialog {
    Q_OBJECT
public:
    explicit TfmDBPath(QWidget* parent = nullptr);
    ~TfmDBPath() override;

    QLabel* lblPathHint;
    QComboBox* cbDBPath;
    QPushButton* btnOpen;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    bool mr = false;

    void btnOKClick();
    void btnOpenClick();
};

// Shows the dialog on the path; the confirmed path, or an empty text when cancelled.
QString ShowDBPath(const QString& path);
