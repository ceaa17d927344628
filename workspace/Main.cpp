/*
 * Main window: a folder selector and filters build the document list, whose current row drives a
 * signature list and an HTML view below it. Changing the folder, kind or dates reruns
 * cbFolderClick, which opens the folder's statement on qEmd_; opening and every row move go
 * through qEmdAfterScroll, which clears the details and arms TimerMain, and only when the timer
 * fires does loadDetails open the signatures and fill the view. EnDis recomputes the buttons after
 * each of these steps. FormShow runs on the first show only, and attaches the filter handlers
 * after setting their starting values.
 */
#include "workspace/Main.h"

#include "core/Clock.h"
#include "core/DM1.h"
#include "core/DataSetModel.h"
#include "core/Dialogs.h"
#include "core/Forms.h"
#include "core/Guard.h"
#include "core/Helpers.h"
#include "core/LoginState.h"
#include "core/Version.h"
#include "users/CertExpiry.h"
#include "users/Login.h"
#include "users/Users.h"
#include "widgets/DataGrid.h"
#include "widgets/DateEdit.h"
#include "widgets/FormKit.h"
#include "widgets/FormStorage.h"
#include "widgets/HtmlView.h"
#include "workspace/KindSelector.h"
#include "workspace/MainColumns.h"
#include "workspace/SpeedFind.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

using namespace vesk;
using namespace vesk::ws;
using namespace vesk::widgets;

namespace {
const QString appCaption = QStringLiteral("ФЕДЕРАЛЬНЫЙ ВЕСК");

} // namespace

QString MainCaption(const QString& user) {
    QString caption = appCaption;
    // A build that would send the register placeholder identifiers says so where it is seen.
    if (const QString note = testBuildNote(); !note.isEmpty())
        caption += QStringLiteral(" (") + note + QLatin1Char(')');
    // Example: with a user the caption reads "[<user>] ФЕДЕРАЛЬНЫЙ ВЕСК", the build note in
    // parentheses after it when there is one; an empty user gives the caption alone, as at
    // construction.
    if (user.isEmpty())
        return caption;
    return QStringLiteral("[") + user + QStringLiteral("] ") + caption;
}

TfmMain::TfmMain(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(MainCaption({}));
    // Both queries use the same database and transaction; they exist before the models, which read
    // through them.
    qEmd_ = new fb::Query(DM->Database, DM->Transaction, this);
    qSigns_ = new fb::Query(DM->Database, DM->Transaction, this);
    mainModel_ = new DataSetModel(*qEmd_, MainGridColumns(), this);
    mainModel_->setRowStyle(&MainRowStyle);
    signsModel_ = new DataSetModel(*qSigns_, SignsGridColumns(), this);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* top = new QWidget(central);
    top->setFixedHeight(65);
    createTopPanel(top);
    layout->addWidget(top);

    gMain = new DataGrid;
    gMain->setDataSet(mainModel_);
    gSigns = new DataGrid;
    gSigns->setDataSet(signsModel_);
    splitDocsSigns = new QSplitter(Qt::Horizontal);
    splitDocsSigns->addWidget(gMain);
    splitDocsSigns->addWidget(gSigns);
    // The document grid takes any extra width while the signature grid keeps its size.
    splitDocsSigns->setStretchFactor(0, 1);
    splitDocsSigns->setStretchFactor(1, 0);
    splitDocsSigns->setSizes({787, 307});

    pnBottomWeb = new QWidget;
    auto* webLayout = new QVBoxLayout(pnBottomWeb);
    webLayout->setContentsMargins(0, 0, 0, 0);
    webView = new HtmlView(pnBottomWeb);
    webLayout->addWidget(webView);
    splitListsView = new QSplitter(Qt::Vertical);
    splitListsView->addWidget(splitDocsSigns);
    splitListsView->addWidget(pnBottomWeb);
    splitListsView->setStretchFactor(0, 1);
    splitListsView->setSizes({418, 166});
    layout->addWidget(splitListsView, 1);
    setCentralWidget(central);
    statusBar()->showMessage(QString());
    createMenu();
    connectCommands();
    createReportEntries();
    createAttention();

    resize(1094, 649);
    setMinimumSize(400, 300);
    // Sized and centred first, so these are the starting values the saved position can replace.
    centerOnScreen(this);
    // Before the window is shown: a maximised state given while it is being shown is lost.
    restoreFormPosition(this, QStringLiteral("fmMain"));

    // The timer watches qEmd_ and calls loadDetails when it fires; qEmdAfterScroll arms it.
    TimerMain = new DetailTimer(
        *qEmd_, [this] { loadDetails(); }, this);
    // Opening the list goes through the same path as a move, so a freshly built folder clears and
    // then reloads its details.
    connect(qEmd_, &fb::Query::opened, this, [this] { qEmdAfterScroll(); });
    connect(qEmd_, &fb::Query::currentChanged, this, [this] { qEmdAfterScroll(); });
    // A move in the signature list only recomputes the buttons.
    connect(qSigns_, &fb::Query::currentChanged, this, [this] { EnDis(); });
    onSignal(gMain, &DataGrid::titleClicked, this, [this](int c) { gMainTitleBtnClick(c); });
    connect(gMain, &DataGrid::cellClicked, this, [this] { gMainCellMouseClick(); });
    connect(splitListsView, &QSplitter::splitterMoved, this, [this] { splitListsViewMoved(); });
}

TfmMain::~TfmMain() {
    // Stopped first, so that a pending fire does not reach loadDetails while the window is being
    // destroyed.
    TimerMain->timer().stop();
}

void TfmMain::createTopPanel(QWidget* top) {
    // Buttons are children of the top panel; a tooltip is set only when a hint is given.
    auto button = [top](const QString& text, const QString& hint = {}) {
        auto* b = new QPushButton(text, top);
        if (!hint.isEmpty())
            b->setToolTip(hint);
        return b;
    };
    cbFolder = new QComboBox(top);
    cbFolder->addItems(FolderCaptions());
    // 290 wide where there is room; a narrower window (1024 pixels) narrows it rather than let the
    // buttons beside it cover its arrow. Its list is as wide as the captions.
    cbFolder->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbFolder->setMinimumContentsLength(16);
    cbFolder->setMaximumWidth(290);
    cbFolder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The drop-down list is as wide as its longest caption plus a margin, while the closed box may
    // be narrower.
    cbFolder->view()->setMinimumWidth(cbFolder->view()->sizeHintForColumn(0) + 24);
    btnSign = button(QStringLiteral("&Подписать"));
    btnSignAll = button(QStringLiteral("Подписать &все"));
    btnSend = button(QStringLiteral("&Отправить все"));
    btnDel = button(QStringLiteral("&Удалить"));
    btnClearErrors =
        button(QStringLiteral("О&чистить ошибки"),
               QStringLiteral("Очистить ошибки (\"Непредвиденная ошибка\" и т.д.) для возможности "
                              "повторной отправки"));
    btnRefresh = button(QStringLiteral("Об&новить"));
    btnFind = button(QStringLiteral("По&иск"));
    btnShowNotice = button(QStringLiteral("Показать о&твет"), QStringLiteral("Показ связанного ЭМД"));
    // Off from the start; qEmdAfterScroll switches it off again on every move.
    btnShowNotice->setEnabled(false);
    edDateFrom = new NullableDateEdit(top);
    edDateTo = new NullableDateEdit(top);
    cbKIND = new QComboBox(top);
    // 409 wide where there is room; narrower windows shrink it rather than overlap the buttons.
    cbKIND->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbKIND->setMinimumContentsLength(12);
    cbKIND->setMaximumWidth(409);
    cbKIND->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    btnLastError =
        button(QStringLiteral("Оши&бка последней отправки"),
               QStringLiteral("Отображение ошибки, возникшей при последней попытке отправки документа "
                              "в федеральный ВЕСК"));
    btnResetTry_Count = button(QStringLiteral("&Сброс попыток"),
                               QStringLiteral("Сброс неудачных попыток отправки документа"));
    btnAutoSend = button(QStringLiteral("Отправить автоматически"));
    // Hidden, yet EnDis still sets its enabled state.
    btnAutoSend->setVisible(false);

    auto* rows = new QVBoxLayout(top);
    rows->setContentsMargins(4, 4, 4, 4);
    rows->setSpacing(4);
    auto* row1 = new QHBoxLayout;
    row1->addWidget(cbFolder, 1);
    for (QWidget* w : std::initializer_list<QWidget*>{btnSign, btnSignAll, btnSend, btnDel, btnClearErrors,
                                                      btnRefresh, btnFind, btnShowNotice})
        row1->addWidget(w);
    row1->addStretch();
    auto* row2 = new QHBoxLayout;
    auto label = [top](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, top);
        // The buddy lets the label's Alt letter move focus to the field beside it, e.g. Alt+Д to
        // the start date.
        l->setBuddy(buddy);
        return l;
    };
    row2->addWidget(label(QStringLiteral("&Дата запроса: с"), edDateFrom));
    row2->addWidget(edDateFrom);
    row2->addWidget(label(QStringLiteral("по"), edDateTo));
    row2->addWidget(edDateTo);
    row2->addWidget(label(QStringLiteral("Вид до&кумента"), cbKIND));
    for (QWidget* w : std::initializer_list<QWidget*>{cbKIND, btnLastError, btnResetTry_Count, btnAutoSend})
        row2->addWidget(w);
    row2->addStretch();
    rows->addLayout(row1);
    rows->addLayout(row2);

    onClick(btnRefresh, this, &TfmMain::miRefreshClick);
    onClick(btnShowNotice, this, &TfmMain::btnShowNoticeClick);
    onClick(btnFind, this, &TfmMain::btnFindClick);
}

void TfmMain::createMenu() {
    miFile = menuBar()->addMenu(QStringLiteral("&Файл"));
    // Alt+Ф is the menu's letter; Alt+F and F10 open it too, as the desktop's programs do, also
    // while the keyboard is Latin.
    for (const QKeySequence& key : {QKeySequence(Qt::ALT | Qt::Key_F), QKeySequence(Qt::Key_F10)})
        connect(new QShortcut(key, this), &QShortcut::activated, this, [this] { openFileMenu(); });
    // Each entry joins the File menu with its handler and, when given, its shortcut: F6 prints the
    // list and F5 refreshes.
    auto add = [this](const QString& text, void (TfmMain::*handler)(), const QKeySequence& key = {}) {
        QAction* a = miFile->addAction(text);
        a->setShortcut(key);
        onTriggered(a, this, handler);
        return a;
    };
    aUsers = add(QStringLiteral("&Пользователи"), &TfmMain::aUsersExecute);
    miPrint = add(QStringLiteral("Печать сп&иска"), &TfmMain::miPrintClick, QKeySequence(Qt::Key_F6));
    miPrintEMD = add(QStringLiteral("Печать &текста ЭМД"), &TfmMain::miPrintEMDClick);
    miSavePDF = add(QStringLiteral("Со&хранить текст ЭМД в PDF"), &TfmMain::miSavePDFClick);
    miSaveXML = add(QStringLiteral("Сохранить тексты &запроса/ответа в XML"), &TfmMain::miSaveXMLClick);
    miVinisResponse = add(QStringLiteral("Сохранить ответ от &ВИМИС в файл"), &TfmMain::miVinisResponseClick);
    miRefresh = add(QStringLiteral("О&бновить"), &TfmMain::miRefreshClick, QKeySequence(Qt::Key_F5));
    miChangeUser = add(QStringLiteral("Сме&нить пользователя"), &TfmMain::miChangeUserClick);
    miExit = add(QStringLiteral("В&ыход"), &TfmMain::miExitClick);
}

void TfmMain::openFileMenu() {
    menuBar()->setFocus(Qt::ShortcutFocusReason);
    // Focusing the menu bar and making the File entry active opens the menu as its own letter
    // would.
    menuBar()->setActiveAction(miFile->menuAction());
}

void TfmMain::aUsersExecute() {
    CheckUsersRight(vesk::login().pLocalAdmin);
    ShowUsers();
}

void TfmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // FormShow sets shown_ at once, so later shows, e.g. after minimising, skip it.
    if (!shown_)
        vesk::guard([this] { FormShow(); });
}

void TfmMain::closeEvent(QCloseEvent* event) {
    // Once, as the window closes: hidden, it no longer knows whether it was maximised.
    if (isVisible())
        vesk::widgets::saveFormPosition(this, QStringLiteral("fmMain"));
    QMainWindow::closeEvent(event);
}

void TfmMain::FormShow() {
    shown_ = true;
    // Closes the splash on every way out of FormShow, the early return and exceptions included; an
    // error while closing is swallowed, because an exception leaving a destructor during unwinding
    // would end the program.
    struct SplashCloser {
        ~SplashCloser() {
            try {
                vesk::forms().closeSplash();
            } catch (const std::exception&) {
            }
        }
    } splash;
    if (CreateError) {
        // Queued, so that the quit happens back in the event loop after the show event has
        // returned.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return;
    }
    setWindowTitle(MainCaption(vesk::login().pUser));
    applyOffer();

    LoadNodeAddress();

    // Set while no handler is attached, so no statement is built yet.
    cbFolder->setCurrentIndex(0);
    FillKindSelector(cbKIND);

    // The handlers are attached only now, so that setting the initial values builds nothing.
    auto rebuild = [this] { cbFolderClick(); };
    onSignal(cbFolder, &QComboBox::currentIndexChanged, this, rebuild);
    onSignal(cbKIND, &QComboBox::currentIndexChanged, this, rebuild);
    // The list starts one month before today, with no upper date.
    edDateFrom->setNullableDate(vesk::today().addMonths(-1));
    onSignal(edDateFrom, &NullableDateEdit::valueChanged, this, rebuild);
    edDateTo->setNullableDate({});
    onSignal(edDateTo, &NullableDateEdit::valueChanged, this, rebuild);
    // One explicit build, with every starting value in place.
    cbFolderClick();
    WarnCertificateExpiry();
}

FolderFilter TfmMain::filter() const {
    FolderFilter f;
    f.folder = cbFolder->currentIndex();
    f.from = edDateFrom->nullableDate();
    f.to = edDateTo->nullableDate();
    // Index 0 is "<Все>": the kind stays empty, so no kind condition is added.
    if (cbKIND->currentIndex() > 0)
        f.kind = cbKIND->currentData().toString();
    return f;
}

void TfmMain::cbFolderClick() {
    vesk::WaitCursor wait;
    // Opening qEmd_ emits opened and so runs qEmdAfterScroll before EnDis follows.
    OpenStatement(*qEmd_, FolderStatement(filter(), FolderUser::current()));
    EnDis();
}

ButtonStates TfmMain::buttonStates() const {
    ButtonStates b;
    b.sign = btnSign->isEnabled();
    b.signAll = btnSignAll->isEnabled();
    b.send = btnSend->isEnabled();
    b.autoSend = btnAutoSend->isEnabled();
    b.del = btnDel->isEnabled();
    b.lastError = btnLastError->isEnabled();
    b.resetTryCount = btnResetTry_Count->isEnabled();
    return b;
}

void TfmMain::EnDis() {
    // The folder and row rules first, then narrowed by what the account may change.
    const ButtonStates b =
        vesk::ws::WithinAccount(vesk::ws::EnDis(cbFolder->currentIndex(), *qEmd_,
                                                vesk::login().pSIGN_ORGANIZATION, vesk::login().pLocalAdmin),
                                vesk::login().pAccount);
    btnSign->setEnabled(b.sign);
    btnSignAll->setEnabled(b.signAll);
    btnSend->setEnabled(b.send);
    btnAutoSend->setEnabled(b.autoSend);
    btnDel->setEnabled(b.del);
    btnLastError->setEnabled(b.lastError);
    btnResetTry_Count->setEnabled(b.resetTryCount);
}

// Moving through the list only clears the details and arms the timer; the details of the row
// current when it fires are loaded once. Until then no answer of another row is offered, nor of
// a list that became empty.
void TfmMain::qEmdAfterScroll() {
    webView->showBlank();
    lblDocumentStatus->clear();
    btnShowNotice->setEnabled(false);
    // The signature grid stays empty until loadDetails opens the signatures of the row current
    // when the timer fires.
    qSigns_->close();
    TimerMain->arm();
    EnDis();
}

void TfmMain::TimerMainTimer() {
    TimerMain->fire();
}

void TfmMain::loadDetails() {
    OpenStatement(*qSigns_, SignsStatement(vesk::login().pORGANIZATION_ID,
                                           qEmd_->field(QStringLiteral("ID")).asString()));
    // The signature query has changed, so the buttons are recomputed.
    EnDis();
    StartTransformXML();
    ShowDocumentStatus();
    CheckNotice();
}

void TfmMain::gMainTitleBtnClick(int column) {
    SortByTitle(*mainModel_, column);
}

void TfmMain::gMainCellMouseClick() {
    // Focus goes to the signature grid and back, so the document grid gets a new focus-in even
    // when it already had focus.
    gSigns->setFocus();
    gMain->setFocus();
}

void TfmMain::miRefreshClick() {
    // The current document's ID is kept before reopening; a closed or empty list gives none.
    const QString id =
        qEmd_->active() && !qEmd_->isEmpty() ? qEmd_->field(QStringLiteral("ID")).asString() : QString();
    vesk::WaitCursor wait;
    qEmd_->close();
    qEmd_->open();
    // The same document is found again by ID; when it is gone, or there was none, the first row
    // becomes current.
    if (id.isEmpty() || !qEmd_->locate(QStringLiteral("ID"), id))
        qEmd_->first();
}

void TfmMain::miChangeUserClick() {
    // A cancelled login changes nothing; otherwise the title, the offer and the list follow the
    // new user.
    if (!ShowLogin(true))
        return;
    setWindowTitle(MainCaption(vesk::login().pUser));
    applyOffer();
    cbFolderClick();
    WarnCertificateExpiry();
}

void TfmMain::btnFindClick() {
    ShowSpeedFind(this);
}

void TfmMain::miExitClick() {
    close();
}

void TfmMain::splitListsViewMoved() {
    QList<int> sizes = splitListsView->sizes();
    // A view pane dragged shut gets one pixel back from the lists, e.g. sizes 584 and 0 become 583
    // and 1, so its height never stays at zero.
    if (sizes.size() == 2 && sizes[1] == 0) {
        sizes[1] = 1;
        sizes[0] = std::max(0, sizes[0] - 1);
        splitListsView->setSizes(sizes);
    }
}
