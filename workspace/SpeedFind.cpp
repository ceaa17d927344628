/*
 * Builds the quick search dialog and runs its search against the shared database. The constructor
 * creates the dialog's own query on DM's database and transaction, the model and grid over it, the
 * document view and the status bar, and connects the query's signals so that the count and the
 * view follow the list. FormPrepare must run before the dialog is shown, as ShowSpeedFind does. A
 * search closes the query, checks the fields, then opens the statement SpeedFindStatement builds
 * from them. Each move in the list blanks the view and arms the detail timer, whose callback
 * StartTransformXML shows the current document.
 */
#include "workspace/SpeedFind.h"

#include "core/Clock.h"
#include "core/DM1.h"
#include "core/DataSetModel.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "widgets/DataGrid.h"
#include "widgets/DateEdit.h"
#include "widgets/FormKit.h"
#include "widgets/FormStorage.h"
#include "widgets/HtmlView.h"
#include "widgets/InputHint.h"
#include "workspace/DetailTimer.h"
#include "workspace/DocumentView.h"
#include "workspace/KindSelector.h"
#include "workspace/MainColumns.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

using namespace vesk;
using namespace vesk::ws;
using namespace vesk::widgets;

namespace {

// Key under which FormPrepare restores the window's size and position and done saves them.
const QString formName = QStringLiteral("fmSpeedFind");

// The SNILS field's value: its digits, without the separators of the mask.
QString digitsOf(const QString& text) {
    // With the mask, "123-456-789 01" gives "12345678901" and an untouched "___-___-___ __" gives
    // "", which the search takes as no SNILS; a partial "123-45_-___ __" gives "12345", which
    // CheckSearchFields refuses as shorter than 11 digits.
    QString digits;
    for (const QChar c : text)
        if (c.isDigit())
            digits += c;
    return digits;
}

} // namespace

TfmSpeedFind::TfmSpeedFind(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Поиск"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    qEmd_ = new fb::Query(DM->Database, DM->Transaction, this);
    model_ = new DataSetModel(*qEmd_, SpeedFindGridColumns(), this);
    model_->setRowStyle(&MainRowStyle);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* top = new QWidget(this);
    // The search panel keeps its height, so a taller window gives all extra height to the
    // splitter, which has stretch 1 below.
    top->setFixedHeight(233);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(6, 6, 6, 4);
    topLayout->addWidget(createFields());
    topLayout->addWidget(createButtons());
    layout->addWidget(top);

    gMain = new DataGrid;
    gMain->setDataSet(model_);
    webView = new HtmlView;
    splitListView = new QSplitter(Qt::Vertical);
    splitListView->addWidget(gMain);
    splitListView->addWidget(webView);
    splitListView->setStretchFactor(0, 1);
    splitListView->setSizes({270, 166});
    layout->addWidget(splitListView, 1);

    statusBar_ = new QStatusBar(this);
    statusBar_->setSizeGripEnabled(true);
    lblFound = new QLabel(statusBar_);
    lblFound->setFixedWidth(160);
    statusBar_->addWidget(lblFound);
    layout->addWidget(statusBar_);

    resize(746, 698);
    setMinimumSize(500, 300);
    centerOnScreen(this);

    // The document is not shown on each move of the list: qEmdAfterScroll only arms this timer,
    // and its callback shows the document the query then stands on.
    TimerMain = new DetailTimer(
        *qEmd_, [this] { StartTransformXML(); }, this);
    // After opening, the count is set and the move handler runs too, so the first row's document
    // is shown as if the list had scrolled to it.
    connect(qEmd_, &fb::Query::opened, this, [this] {
        qEmdAfterOpen();
        qEmdAfterScroll();
    });
    connect(qEmd_, &fb::Query::currentChanged, this, [this] { qEmdAfterScroll(); });
    // A closed list has no documents to count or to show.
    connect(qEmd_, &fb::Query::closed, this, [this] {
        lblFound->clear();
        webView->showBlank();
    });
    onSignal(gMain, &DataGrid::titleClicked, this, [this](int c) { gMainTitleBtnClick(c); });
    connect(gMain, &DataGrid::cellClicked, this, [this] { gMainCellMouseClick(); });
    onSignal(cbKIND, &QComboBox::currentIndexChanged, this, [this] { cbKINDChange(); });
}

TfmSpeedFind::~TfmSpeedFind() {
    // Stopped first, so that a pending firing does not reach StartTransformXML while the dialog is
    // being destroyed.
    TimerMain->timer().stop();
}

QWidget* TfmSpeedFind::createFields() {
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    auto label = [box](const QString& text) { return new QLabel(text, box); };

    edDateFrom = new NullableDateEdit(box);
    edDateTo = new NullableDateEdit(box);
    chbAllOrg = new QCheckBox(QStringLiteral("Искать среди всех ЛПУ"), box);
    cbKIND = new QComboBox(box);
    cbKIND->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbKIND->setMinimumContentsLength(20);
    // The widths given to capitalsEdit equal the column widths SpeedFindLogic checks: 50 for the
    // document number, 30 for the register number, 40 for each name; the birth year gets 0.
    edDOCUMENTNUMBER = capitalsEdit(box, 50);
    edDOCUMENTNUMBER->setMinimumWidth(150);
    edCREATIONDATE = new NullableDateEdit(box);
    edEMDRID = capitalsEdit(box, 30);
    edEMDRID->setMinimumWidth(130);

    grid->addWidget(label(QStringLiteral("Дата запроса: с")), 0, 0);
    grid->addWidget(edDateFrom, 0, 1);
    grid->addWidget(label(QStringLiteral("по")), 0, 2, Qt::AlignRight);
    grid->addWidget(edDateTo, 0, 3);
    grid->addWidget(chbAllOrg, 0, 4, 1, 3);
    grid->addWidget(label(QStringLiteral("Вид документа")), 1, 0);
    grid->addWidget(cbKIND, 1, 1, 1, 6);
    grid->addWidget(label(QStringLiteral("№ документа")), 2, 0);
    grid->addWidget(edDOCUMENTNUMBER, 2, 1);
    grid->addWidget(label(QStringLiteral("Дата документа")), 2, 2, Qt::AlignRight);
    grid->addWidget(edCREATIONDATE, 2, 3);
    grid->addWidget(label(QStringLiteral("№ в реестре")), 2, 4, Qt::AlignRight);
    grid->addWidget(edEMDRID, 2, 5);

    auto* patient = new QGroupBox(QStringLiteral("Поиск по пациенту "), box);
    auto* pg = new QGridLayout(patient);
    edFam = capitalsEdit(patient, 40);
    edIm = capitalsEdit(patient, 40);
    edOt = capitalsEdit(patient, 40);
    edSS = new QLineEdit(patient);
    // Only digits can be typed; "_" marks unfilled places, and digitsOf drops both it and the
    // separators.
    edSS->setInputMask(QStringLiteral("000-000-000 00;_"));
    edDR = capitalsEdit(patient, 0);
    auto pLabel = [patient](const QString& text) { return new QLabel(text, patient); };
    pg->addWidget(pLabel(QStringLiteral("Фамилия")), 0, 0);
    pg->addWidget(edFam, 1, 0);
    pg->addWidget(pLabel(QStringLiteral("Имя (первые буквы)")), 0, 1);
    pg->addWidget(edIm, 1, 1);
    pg->addWidget(pLabel(QStringLiteral("Отчество (первые буквы)")), 0, 2);
    pg->addWidget(edOt, 1, 2);
    pg->addWidget(pLabel(QStringLiteral("СНИЛС")), 0, 3);
    pg->addWidget(edSS, 1, 3);
    pg->addWidget(pLabel(QStringLiteral("Год рождения")), 0, 4);
    pg->addWidget(edDR, 1, 4);
    pg->setColumnStretch(0, 3);
    pg->setColumnStretch(1, 2);
    pg->setColumnStretch(2, 3);
    pg->setColumnStretch(3, 2);
    pg->setColumnStretch(4, 1);
    grid->addWidget(patient, 3, 0, 1, 7);
    // The fields keep their size; a wider window widens the kind selector and the patient's fields.
    grid->setColumnStretch(6, 1);
    return box;
}

QWidget* TfmSpeedFind::createButtons() {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto button = [row, h](const QString& text) {
        auto* b = new QPushButton(text, row);
        // No button but btnFind is a default, so Enter in any field runs the search.
        b->setAutoDefault(false);
        h->addWidget(b);
        return b;
    };
    btnFind = button(QStringLiteral("&Найти"));
    btnFind->setDefault(true);
    btnReset = button(QStringLiteral("С&брос параметров поиска"));
    btnPrint = button(QStringLiteral("&Печать списка"));
    btnSaveToPDF = button(QStringLiteral("Сохранить &текст ЭМД в PDF"));
    h->addStretch();
    btnClose = button(QStringLiteral("&Закрыть"));

    onClicks(this, {
                       {btnFind, &TfmSpeedFind::btnFindClick},
                       {btnReset, &TfmSpeedFind::btnResetClick},
                       {btnPrint, &TfmSpeedFind::btnPrintClick},
                       {btnSaveToPDF, &TfmSpeedFind::btnSaveToPDFClick},
                   });
    // Closing goes through done, which saves the window's position.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    return row;
}

void TfmSpeedFind::FormPrepare() {
    WaitCursor wait;
    restoreFormPosition(this, formName);
    const QDate today = vesk::today();
    // The preset period runs from 1 January of the current year to today.
    edDateFrom->setNullableDate(QDate(today.year(), 1, 1));
    edDateTo->setNullableDate(today);
    // Before any search the printed heading names no period and no kind.
    printHeading_ = DocumentListHeading(QStringLiteral("Поиск"), {}, {}, {});
    // Filling the selector asks nothing of the database; the rule runs once "<Все>" is chosen.
    const QSignalBlocker quiet(cbKIND);
    FillKindSelector(cbKIND);
    // Called directly because the blocker kept the fill from emitting the change signal.
    cbKINDChange();
}

SearchFields TfmSpeedFind::fields() const {
    SearchFields f;
    f.from = edDateFrom->nullableDate();
    f.to = edDateTo->nullableDate();
    f.allOrg = chbAllOrg->isChecked();
    // Index 0 is "<Все>": the kind stays empty and the statement puts no condition on it.
    if (cbKIND->currentIndex() > 0)
        f.kind = cbKIND->currentData().toString();
    f.documentNumber = edDOCUMENTNUMBER->text();
    f.creationDate = edCREATIONDATE->nullableDate();
    f.emdrid = edEMDRID->text();
    f.surname = edFam->text();
    f.name = edIm->text();
    f.patrname = edOt->text();
    f.snils = digitsOf(edSS->text());
    f.birthYear = edDR->text();
    return f;
}

void TfmSpeedFind::btnFindClick() {
    // Incomplete typed dates are refused before the list is touched.
    requireTypedDates({edDateFrom, edDateTo, edCREATIONDATE});
    WaitCursor wait;
    // Closed before the check, so a refused search leaves an empty list; the closed signal clears
    // the count and the view.
    qEmd_->close();
    const SearchFields f = fields();
    if (const auto problem = CheckSearchFields(f)) {
        // Only the birth year field takes the focus; a SNILS error is raised without moving it.
        if (problem->field == SearchInputError::Field::BirthYear)
            edDR->setFocus();
        vesk::raise(problem->message);
    }
    // Opening emits opened, which updates the count and starts showing the first document.
    OpenStatement(*qEmd_, SpeedFindStatement(f, vesk::login().pORGANIZATION_ID));
    // The heading names the kind only when one was chosen, taking its text from the selector.
    printHeading_ = DocumentListHeading(QStringLiteral("Поиск"), f.from, f.to,
                                        f.kind.isEmpty() ? QString() : cbKIND->currentText());
}

void TfmSpeedFind::btnResetClick() {
    // The request dates and the all-organisations box keep their values.
    for (QLineEdit* ed : {edFam, edIm, edOt, edSS, edDR, edDOCUMENTNUMBER})
        ed->clear();
    edCREATIONDATE->clear();
    // Going back to "<Все>" from another kind emits the change signal, so cbKINDChange applies the
    // rule again.
    cbKIND->setCurrentIndex(0);
    qEmd_->close();
}

void TfmSpeedFind::btnPrintClick() {
    PrintDocumentList(*model_, printHeading_);
}

void TfmSpeedFind::btnSaveToPDFClick() {
    SaveViewAsPdf(webView, *qEmd_);
}

void TfmSpeedFind::cbKINDChange() {
    // Nothing comes back when the account may search every organisation, and the box is then left
    // as it is; otherwise the kind's SHARED flag decides whether it is unticked and whether it can
    // be used.
    const auto box = AllOrgBoxFor(vesk::login().pFindAllOrg, cbKIND->currentData().toString());
    if (!box)
        return;
    if (box->untick)
        chbAllOrg->setChecked(false);
    chbAllOrg->setEnabled(box->enabled);
}

void TfmSpeedFind::qEmdAfterOpen() {
    lblFound->setText(FoundText(qEmd_->recordCount()));
}

void TfmSpeedFind::qEmdAfterScroll() {
    // The old document is cleared at once; the new one appears only when the timer fires.
    webView->showBlank();
    TimerMain->arm();
}

void TfmSpeedFind::TimerMainTimer() {
    TimerMain->fire();
}

void TfmSpeedFind::StartTransformXML() {
    ShowCurrentDocument(*qEmd_, webView);
}

void TfmSpeedFind::gMainTitleBtnClick(int column) {
    SortByTitle(*model_, column);
}

void TfmSpeedFind::gMainCellMouseClick() {
    edFam->setFocus();
    gMain->setFocus();
}

QTimer& TfmSpeedFind::timerMain() {
    return TimerMain->timer();
}

int TfmSpeedFind::detailLoads() const {
    return TimerMain->loads();
}

QString TfmSpeedFind::statusText() const {
    return lblFound->text();
}

void TfmSpeedFind::done(int result) {
    // Every way of closing passes here (Close, Esc, accept), so the position is always saved.
    saveFormPosition(this, formName);
    QDialog::done(result);
}

void ShowSpeedFind(QWidget* parent) {
    // The dialog lives on the stack and is destroyed when exec returns; FormPrepare runs before
    // exec so the first show already has the preset fields.
    TfmSpeedFind form(parent);
    form.FormPrepare();
    form.exec();
}
