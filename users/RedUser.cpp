/*
 * A fixed-size dialog that shows one user record held by a UserEditor and passes all editing work
 * to that editor. The constructor builds the widgets, lays them out, wires the buttons, and then
 * copies the editor's record into the controls. The key buttons call the editor and then redraw
 * the two read-only key fields from it. On OK the controls are copied back into the record and the
 * editor saves. A FieldError moves focus to the password button or the SNILS field and is thrown
 * on, so only a save that returns sets mr and closes the dialog. ShowUser builds the dialog under
 * a wait cursor and reports mr.
 */
#include "users/RedUser.h"

#include "core/Dialogs.h"
#include "core/LoginState.h"
#include "users/SetPassw.h"
#include "widgets/DateEdit.h"
#include "widgets/FormKit.h"
#include "widgets/InputHint.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

using vesk::users::FieldError;
using vesk::widgets::capitalsEdit;
using vesk::widgets::limitedEdit;

namespace {

// A box left as it was keeps the stored value (a null stays a null); a changed one writes "+" or "-".
QString flag(const QCheckBox* box, const QString& stored) {
    // Only a box whose state differs from isRight(stored) produces a new value, so saving without
    // touching a box writes its column back exactly as it was read.
    if (box->isChecked() == vesk::isRight(stored))
        return stored;
    return box->isChecked() ? QStringLiteral("+") : QStringLiteral("-");
}

} // namespace

// The window asks only for a title, a system menu and a close button. layoutControls later fixes
// the size, so the dialog cannot be resized.
TfmRedUser::TfmRedUser(const QString& sUser, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      editor_(sUser) {
    createControls();
    layoutControls();
    connectHandlers();
    // The caption depends on whether the editor was given an empty name (a new user) or an
    // existing one.
    setWindowTitle(editor_.caption());
    // showRecord must come after createControls because it writes into the widgets. It fills them
    // with setText, which does not emit textEdited, so ssEdited_ stays false until the user really
    // edits the SNILS.
    showRecord();
}

void TfmRedUser::createControls() {
    // Login names are kept in capitals, whatever is typed.
    edNAME = capitalsEdit(this, 20);
    QPalette grey = edNAME->palette();
    grey.setColor(QPalette::Base, QColor(0xE4, 0xE4, 0xE4));
    edNAME->setPalette(grey);
    btnPassword = new QPushButton(QStringLiteral("Пароль..."), this);
    edFAM = limitedEdit(this, 40);
    edIM = limitedEdit(this, 40);
    edOT = limitedEdit(this, 40);
    edSS = new QLineEdit(this);
    // Eleven digit positions, each permitted but not required, with "_" shown for an empty one.
    edSS->setInputMask(QStringLiteral("00000000000;_"));
    // The filter (eventFilter below) turns Backspace in this field into clearing the whole number.
    edSS->installEventFilter(this);
    edDATE_END = new vesk::widgets::NullableDateEdit(this);
    edLOCALID = limitedEdit(this, 36);
    edDOL = limitedEdit(this, 100);
    edDEPARTMENT_ID = limitedEdit(this, 100);
    chbSIGNER = new QCheckBox(QStringLiteral("Пользователь может подписывать визы"), this);
    chbSIGN_ORGANIZATION = new QCheckBox(
        QStringLiteral("Пользователь может подписывать ЭП организации и отправлять в ВЕСК"), this);
    chbSTAT_ORG =
        new QCheckBox(QStringLiteral("Пользователь может смотреть статистику за всю организацию"), this);
    cbORGANIZATION_ID = new QComboBox(this);
    // The combo only displays the record's organisation; readControls never reads it back, so the
    // stored value is kept.
    cbORGANIZATION_ID->setEnabled(false);
    edSERTRutoken = new QLineEdit(this);
    // The key fields change only through the key buttons and showKeys, never by typing.
    edSERTRutoken->setReadOnly(true);
    btnSert = new QPushButton(QStringLiteral("Выбрать..."), this);
    btnSertInput = new QPushButton(QStringLiteral("Ввести №..."), this);
    edSERTCryptoPro = new QLineEdit(this);
    edSERTCryptoPro->setReadOnly(true);
    btnLoadSert = new QPushButton(QStringLiteral("Загрузить..."), this);
    btnShowSert = new QPushButton(QStringLiteral("Показать"), this);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    // Enter presses OK. The other buttons have autoDefault off, so having focus does not make them
    // take Enter.
    btnOK->setDefault(true);
    for (QPushButton* b : {btnPassword, btnSert, btnSertInput, btnLoadSert, btnShowSert, btnCancel})
        b->setAutoDefault(false);
}

void TfmRedUser::layoutControls() {
    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(16);
    int row = 0;
    // Each call puts a caption at (row, column) and its widget one row below. row is captured by
    // reference, so each row += 2 moves the next pair down. For example, the first pairs use rows
    // 0–1 and the next ones rows 2–3.
    auto add = [&](int column, const QString& caption, QWidget* w, QWidget* beside = nullptr) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(w);
        fields->addWidget(label, row, column);
        if (beside) {
            auto* line = new QHBoxLayout;
            // Stretch 1 lets the field take the spare width while the button beside it keeps its
            // own size.
            line->addWidget(w, 1);
            line->addWidget(beside);
            fields->addLayout(line, row + 1, column);
        } else {
            fields->addWidget(w, row + 1, column);
        }
    };
    add(0, QStringLiteral("Имя &пользователя:"), edNAME, btnPassword);
    add(1, QStringLiteral("Код пользователя в отправляющей ИС (в справочнике Самсон)"), edLOCALID);
    row += 2;
    add(0, QStringLiteral("Фамилия"), edFAM);
    add(1, QStringLiteral("Должность пользователя"), edDOL);
    row += 2;
    add(0, QStringLiteral("Имя"), edIM);
    add(1, QStringLiteral("Подразделение в организации"), edDEPARTMENT_ID);
    row += 2;
    add(0, QStringLiteral("Отчество"), edOT);
    add(1, QStringLiteral("Организация (ЛПУ)"), cbORGANIZATION_ID);
    row += 2;
    add(0, QStringLiteral("СНИЛС (только цифры)"), edSS);
    // By now row is 8, so the SNILS caption and field take rows 8–9 in column 0 and the two
    // signing boxes take rows 8 and 9 in column 1. The date pair below then uses rows 10–11, next
    // to chbSTAT_ORG in row 10.
    fields->addWidget(chbSIGNER, row, 1);
    fields->addWidget(chbSIGN_ORGANIZATION, row + 1, 1);
    row += 2;
    add(0, QStringLiteral("Дата исключения пользователя"), edDATE_END);
    fields->addWidget(chbSTAT_ORG, row, 1);
    // Equal stretch gives the two columns the same width.
    fields->setColumnStretch(0, 1);
    fields->setColumnStretch(1, 1);

    auto keyGroup = [this](const QString& caption, QLineEdit* shown, QPushButton* b1, QPushButton* b2) {
        auto* box = new QGroupBox(caption, this);
        auto* line = new QHBoxLayout(box);
        line->addWidget(shown, 1);
        line->addWidget(b1);
        line->addWidget(b2);
        return box;
    };
    // Full width: a key number is up to 70 characters long.
    auto* keys = new QVBoxLayout;
    keys->addWidget(keyGroup(QStringLiteral("Сертификат электронной подписи Рутокен ЭЦП 2.0"), edSERTRutoken,
                             btnSert, btnSertInput));
    keys->addWidget(
        keyGroup(QStringLiteral("Электронная подпись КриптоПро"), edSERTCryptoPro, btnLoadSert, btnShowSert));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addSpacing(8);
    layout->addLayout(keys);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // The size is read after the whole layout is in place. The width is at least 820 and the
    // height is exactly what the layout asks for.
    setFixedSize(qMax(820, sizeHint().width()), sizeHint().height());
}

void TfmRedUser::connectHandlers() {
    vesk::widgets::onClicks(this, {
                                      {btnOK, &TfmRedUser::btnOKClick},
                                      {btnPassword, &TfmRedUser::btnPasswordClick},
                                      {btnSert, &TfmRedUser::btnSertClick},
                                      {btnSertInput, &TfmRedUser::btnSertInputClick},
                                      {btnLoadSert, &TfmRedUser::btnLoadSertClick},
                                      {btnShowSert, &TfmRedUser::btnShowSertClick},
                                  });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // textEdited fires only for user edits, so this marks the SNILS as typed by the user and not
    // as loaded.
    connect(edSS, &QLineEdit::textEdited, this, [this] { ssEdited_ = true; });
}

void TfmRedUser::showRecord() {
    const vesk::users::UserRecord& r = editor_.rec;
    edNAME->setText(r.name);
    edFAM->setText(r.fam);
    edIM->setText(r.im);
    edOT->setText(r.ot);
    edSS->setText(r.ss);
    // The cursor goes to the start so the first digits are in view.
    edSS->setCursorPosition(0);
    edDATE_END->setNullableDate(r.dateEnd);
    edLOCALID->setText(r.localId);
    edDOL->setText(r.dol);
    edDEPARTMENT_ID->setText(r.departmentId);
    chbSIGNER->setChecked(vesk::isRight(r.signer));
    chbSIGN_ORGANIZATION->setChecked(vesk::isRight(r.signOrganization));
    chbSTAT_ORG->setChecked(vesk::isRight(r.statOrg));
    // Each item shows the organisation's name and keeps its ID as item data for findData below.
    for (const auto& [id, name] : vesk::users::Organisations())
        cbORGANIZATION_ID->addItem(name, id);
    // findData returns -1 when the record's ID is not among the listed organisations, and index -1
    // leaves the combo with no selection.
    cbORGANIZATION_ID->setCurrentIndex(cbORGANIZATION_ID->findData(r.organizationId));
    // An existing local administrator (LOCALADMIN "+") keeps his name. When userAccounts() is on,
    // his password stays changeable.
    edNAME->setEnabled(editor_.nameEditable());
    btnPassword->setEnabled(editor_.passwordEditable());
    showKeys();
}

// The organisation, the administrator flag, the role and the key are not typed in: the editor
// keeps them in its row.
void TfmRedUser::readControls() {
    vesk::users::UserRecord& r = editor_.rec;
    r.name = edNAME->text();
    r.fam = edFAM->text();
    r.im = edIM->text();
    r.ot = edOT->text();
    // A stored SNILS the mask cannot show as it is (with separators) stays unless it was edited.
    if (ssEdited_)
        r.ss = edSS->text();
    r.dateEnd = edDATE_END->nullableDate();
    r.localId = edLOCALID->text();
    r.dol = edDOL->text();
    r.departmentId = edDEPARTMENT_ID->text();
    // Each flag keeps the stored text unless its box was toggled (see flag above).
    r.signer = flag(chbSIGNER, r.signer);
    r.signOrganization = flag(chbSIGN_ORGANIZATION, r.signOrganization);
    r.statOrg = flag(chbSTAT_ORG, r.statOrg);
}

void TfmRedUser::showKeys() {
    // Both fields are overwritten on every call, so after a key button they show what the editor
    // now holds.
    const vesk::users::KeyDisplay keys = editor_.keyDisplay();
    edSERTRutoken->setText(keys.rutoken);
    edSERTCryptoPro->setText(keys.cryptoPro);
    // The cursor goes to position 0 so a long key number shows its beginning.
    edSERTRutoken->setCursorPosition(0);
    edSERTCryptoPro->setCursorPosition(0);
}

QString TfmRedUser::askPassword() {
    return SetPassword(edNAME->text().toUpper());
}

void TfmRedUser::btnPasswordClick() {
    // setPasswordResult ignores an empty text, so cancelling the password dialog keeps the
    // password already in the record.
    editor_.setPasswordResult(askPassword());
}

void TfmRedUser::btnSertClick() {
    // When the editor raises, showKeys is not reached and the fields keep their old text. In
    // UserEditor, rec.sert changes only after all checks pass.
    editor_.chooseTokenKey();
    showKeys();
}

void TfmRedUser::btnSertInputClick() {
    editor_.inputKeyNumber();
    showKeys();
}

void TfmRedUser::btnLoadSertClick() {
    editor_.loadCertificate();
    showKeys();
}

void TfmRedUser::btnShowSertClick() {
    editor_.showCertificate();
}

void TfmRedUser::btnOKClick() {
    // The controls are copied into the record first, so save checks and writes what is on screen.
    // The password dialog is opened only if save calls askPassword.
    readControls();
    try {
        editor_.save([this] { return askPassword(); });
    } catch (const FieldError& e) {
        (e.field() == FieldError::Password ? static_cast<QWidget*>(btnPassword) : edSS)->setFocus();
        // The rethrow leaves mr false and the dialog open, so the user can correct the field and
        // press OK again.
        throw;
    }
    mr = true;
    accept();
}

// Backspace in the SNILS field clears the whole number.
bool TfmRedUser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edSS && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backspace) {
        // The key press is consumed (true), so the mask's own Backspace handling never runs. The
        // field is marked as edited so that the emptied number is written on save.
        edSS->clear();
        edSS->setCursorPosition(0);
        ssEdited_ = true;
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool ShowUser(const QString& sUser, QString* savedName) {
    std::unique_ptr<TfmRedUser> form;
    {
        // The wait cursor covers the constructor, which reads the user and the organisations from
        // the database, and ends before exec shows the dialog.
        vesk::WaitCursor wait;
        form = std::make_unique<TfmRedUser>(sUser);
    }
    form->exec();
    if (form->mr && savedName)
        *savedName = form->editor().rec.name;
    return form->mr;
}
