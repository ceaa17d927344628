#pragma once

// The user editor: one user of the organisation, his rights and his signing key. Nothing reaches
// the database before OK.

#include "users/UserEdit.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
namespace vesk::widgets {
class NullableDateEdit;
}

class TfmRedUser : public QDialog {
    Q_OBJECT
public:
    // An empty name adds a new user. Fails when the named user is not there.
    explicit TfmRedUser(const QString& sUser, QWidget* parent = nullptr);

    vesk::users::UserEditor& editor() { return editor_; }

    QLineEdit *edNAME, *edFAM, *edIM, *edOT, *edSS, *edLOCALID, *edDOL, *edDEPARTMENT_ID;
    vesk::widgets::NullableDateEdit* edDATE_END;
    QCheckBox *chbSIGNER, *chbSIGN_ORGANIZATION, *chbSTAT_ORG;
    QComboBox* cbORGANIZATION_ID;
    QPushButton* btnPassword;
    QLineEdit *edSERTRutoken, *edSERTCryptoPro;
    QPushButton *btnSert, *btnSertInput, *btnLoadSert, *btnShowSert;
    QPushButton *btnOK, *btnCancel;
    bool mr = false;

    void btnOKClick();
    void btnPasswordClick();
    void btnSertClick();
    void btnSertInputClick();
    void btnLoadSertClick();
    void btnShowSertClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void layoutControls();
    void connectHandlers();
    void showRecord();
    void readControls();
    void showKeys();
    QString askPassword();

    vesk::users::UserEditor editor_;
    bool ssEdited_ = false;
};

// Edits the user (an empty name: a new one); true when he was saved. savedName receives the name
// he was saved under.
bool ShowUser(const QString& sUser, QString* savedName = nullptr);
