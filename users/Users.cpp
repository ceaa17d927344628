/*
 * Builds the user directory dialog: a DataGrid over one fb::Query on the shared database and
 * transaction, with buttons for new, edit, delete and search and a user counter. Each button hands
 * its work to the window-free functions of UserList or to ShowUser. When one of them reports a
 * change, the query is reopened through ReopenUsers, and the returned UsersListState sets the edit
 * and delete buttons and the counter. The dialog's position is restored when it is built and
 * stored in done, both under one form name. ShowUsers builds it under a wait cursor and runs it
 * modally.
 */
#include "users/Users.h"

#include "core/DM1.h"
#include "core/DataSetModel.h"
#include "core/Dialogs.h"
#include "core/LoginState.h"
#include "users/RedUser.h"
#include "users/UserList.h"
#include "widgets/DataGrid.h"
#include "widgets/FormKit.h"
#include "widgets/FormStorage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

using namespace vesk::users;

namespace {
const QString FormName = QStringLiteral("fmUsers");
}

TfmUsers::TfmUsers(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      qSUser_(new fb::Query(DM->Database, DM->Transaction, this)),
      model_(new vesk::DataSetModel(*qSUser_, UsersGridColumns(), this)) {
    setWindowTitle(QStringLiteral("Пользователи"));
    model_->setRowStyle(&UsersRowStyle);
    // The controls must exist before the minimum size below, which reads btnExit's height, and
    // before applyState.
    createControls();

    resize(640, 420);
    setMinimumSize(UsersMinimumSize(btnExit->sizeHint().height()));
    // The centring comes first, so any position restoreFormPosition applies is set after it.
    vesk::widgets::centerOnScreen(this);
    vesk::widgets::restoreFormPosition(this, FormName);

    vesk::widgets::onClicks(this, {
                                      {btnNew, &TfmUsers::btnNewClick},
                                      {btnEdit, &TfmUsers::btnEditClick},
                                      {btnDel, &TfmUsers::btnDelClick},
                                      {btnFind, &TfmUsers::btnFindClick},
                                  });
    connect(btnExit, &QPushButton::clicked, this, &QDialog::reject);
    // A double click goes through the edit button's click, so it does exactly what "Изменить"
    // does.
    connect(gMain, &QAbstractItemView::doubleClicked, btnEdit, &QPushButton::click);
    // Any change to the text resets the caption, so the next search starts from the first row
    // instead of continuing.
    connect(edFind, &QLineEdit::textChanged, this, [this] { btnFind->setText(FindCaption); });
    edFind->installEventFilter(this);

    // The list is opened last, once applyState has the buttons and label to set.
    applyState(OpenUsers(*qSUser_));
}

void TfmUsers::createControls() {
    gMain = new vesk::widgets::DataGrid(this);
    gMain->setDataSet(model_);
    gMain->setRowColor2(QColor(240, 251, 255));
    btnNew = new QPushButton(QStringLiteral("&Новый"), this);
    btnEdit = new QPushButton(QStringLiteral("&Изменить"), this);
    btnDel = new QPushButton(QStringLiteral("&Удалить"), this);
    lblCount = new QLabel(this);
    QPalette navy = lblCount->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    lblCount->setPalette(navy);
    edFind = new QLineEdit(this);
    btnFind = new QPushButton(FindCaption, this);
    btnFind->setToolTip(QStringLiteral("Поиск по неполному соответствию"));
    // Without focus the button leaves the focus in edFind when clicked. The event filter then
    // keeps btnFind as the default, and Enter keeps searching.
    btnFind->setFocusPolicy(Qt::NoFocus);
    btnExit = new QPushButton(QStringLiteral("Закрыть"), this);
    // Only btnEdit is the default button. The others would otherwise become default when focused
    // and take Enter from it.
    for (QPushButton* b : {btnNew, btnDel, btnFind, btnExit})
        b->setAutoDefault(false);
    btnEdit->setDefault(true);

    auto* side = new QVBoxLayout;
    side->addWidget(btnNew);
    side->addWidget(btnEdit);
    side->addWidget(btnDel);
    side->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(gMain, 1);
    top->addLayout(side);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblCount);
    bottom->addStretch();
    auto* findLabel = new QLabel(QStringLiteral("Поиск:"), this);
    findLabel->setBuddy(edFind);
    bottom->addWidget(findLabel);
    bottom->addWidget(edFind);
    bottom->addWidget(btnFind);
    bottom->addSpacing(16);
    bottom->addWidget(btnExit);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);
}

void TfmUsers::applyState(const UsersListState& state) {
    btnEdit->setEnabled(state.editEnabled);
    btnDel->setEnabled(state.editEnabled);
    lblCount->setText(state.countText);
}

void TfmUsers::btnNewClick() {
    QString saved;
    // An empty name opens the editor on a new user. saved receives the name that was written, and
    // the reopened list moves to it.
    if (ShowUser(QString(), &saved))
        applyState(ReopenUsers(*qSUser_, saved));
}

void TfmUsers::btnEditClick() {
    // With no rows there is no current NAME to read.
    if (qSUser_->isEmpty())
        return;
    QString saved;
    if (ShowUser(qSUser_->field(QStringLiteral("NAME")).asString(), &saved))
        applyState(ReopenUsers(*qSUser_, saved));
}

void TfmUsers::btnDelClick() {
    if (qSUser_->isEmpty())
        return;
    const QString name = qSUser_->field(QStringLiteral("NAME")).asString();
    // isRight turns the LOCALADMIN text into the flag. A false result, the user declining, leaves
    // the list untouched. After a deletion the empty name keeps the old row number, so the cursor
    // lands on the next user.
    if (DeleteUser(name, vesk::isRight(qSUser_->field(QStringLiteral("LOCALADMIN")).asString())))
        applyState(ReopenUsers(*qSUser_, QString()));
}

void TfmUsers::btnFindClick() {
    btnFind->setText(FindUser(*qSUser_, edFind->text(), btnFind->text()));
}

// While the search text has the focus, Enter searches; elsewhere it edits the current user.
bool TfmUsers::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edFind && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // FocusIn gives the default to btnFind, FocusOut hands it back to btnEdit.
        const bool searching = event->type() == QEvent::FocusIn;
        btnFind->setDefault(searching);
        btnEdit->setDefault(!searching);
    }
    return QDialog::eventFilter(watched, event);
}

void TfmUsers::done(int result) {
    // Every close passes through done, the "Закрыть" button's reject included, so the position is
    // always stored.
    vesk::widgets::saveFormPosition(this, FormName);
    QDialog::done(result);
}

bool ShowUsers() {
    std::unique_ptr<TfmUsers> form;
    {
        // The wait cursor covers only the construction, which opens the query, and is gone before
        // the modal loop starts.
        vesk::WaitCursor wait;
        form = std::make_unique<TfmUsers>();
    }
    form->exec();
    // The result is always true, once the dialog has been closed.
    return true;
}
