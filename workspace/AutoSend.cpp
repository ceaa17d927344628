/*
 * Builds the automatic sending window and serves as the view that its run object is built on,
 * since run_ is constructed with *this and the class overrides the AutoSendView methods for state,
 * log, counters, progress and the running flag. One button either starts a run or asks the running
 * one to stop. A close asked for during a run is turned into a stop request, and the window closes
 * once StartSendVESK has returned. The window's position is restored on construction and saved on
 * an accepted close, both under "fmAutoSend".
 */
#include "workspace/AutoSend.h"

#include "core/Guard.h"
#include "widgets/FormKit.h"
#include "widgets/FormStorage.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A sunken, centred panel for one counter; the minimum width keeps a short count from shrinking
// it.
QLabel* number(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    l->setMinimumWidth(80);
    return l;
}

// The designed width holds the line of a sent document on one line of the log in the designed
// font; the desktop's fonts run wider, and a log of broken lines is hard to read.
int logWidth(const QPlainTextEdit& log) {
    const QStyle* style = log.style();
    const int line = log.fontMetrics().horizontalAdvance(
        QStringLiteral("Отправлено успешно (169-32/26) 31.12.2026 23:59:59"));
    // The spare room is both layout margins, both frame sides, one scroll bar (the log's bar is
    // always on), both document margins and 8 pixels more.
    const int margins = 2 * style->pixelMetric(QStyle::PM_LayoutLeftMargin) + 2 * log.frameWidth() +
                        style->pixelMetric(QStyle::PM_ScrollBarExtent) +
                        2 * qRound(log.document()->documentMargin()) + 8;
    return line + margins;
}

} // namespace

// WA_DeleteOnClose destroys the window on close, so the pointer ShowAutoSend returns is only good
// until then.
TfmAutoSend::TfmAutoSend(QWidget* parent) : QDialog(parent), run_(*this) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Автоматическая отправка в ВЕСК"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    setModal(false);

    // The activity indicator stands for the system's file-copy animation: it moves while a run
    // is active.
    busyBar = new QProgressBar(this);
    busyBar->setTextVisible(false);
    // Range 0..1 at value 0 is the idle, empty bar; showRunning switches it to 0..0, which Qt
    // draws as a moving busy bar.
    busyBar->setRange(0, 1);
    btnCancel = new QPushButton(QStringLiteral("Старт"), this);
    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    lblMain = new QLabel(this);
    lblMain->setTextFormat(Qt::PlainText); // names documents by their numbers
    pbMain = new QProgressBar(this);
    pbMain->setRange(0, 1);
    pbMain->setValue(0);
    lblAll = number(this);
    lblSended = number(this);
    lblTry = number(this);
    lblErrors = number(this);
    sendLog = new QPlainTextEdit(this);
    sendLog->setReadOnly(true);
    sendLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The width is the larger of the designed width and the log's measured width; the height stays
    // fixed.
    setFixedSize(std::max(369, logWidth(*sendLog)), 483);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(busyBar);
    auto* state = new QHBoxLayout;
    state->addWidget(new QLabel(QStringLiteral("Состояние:"), this));
    state->addWidget(lblMain, 1);
    layout->addLayout(state);
    layout->addWidget(pbMain);
    auto* counters = new QGridLayout;
    const QList<QPair<QString, QLabel*>> rows{{QStringLiteral("Всего документов:"), lblAll},
                                              {QStringLiteral("Отправлено:"), lblSended},
                                              {QStringLiteral("Всего попыток:"), lblTry},
                                              {QStringLiteral("Ошибок:"), lblErrors}};
    for (int i = 0; i < rows.size(); ++i) {
        counters->addWidget(new QLabel(rows[i].first, this), i, 0);
        counters->addWidget(rows[i].second, i, 1);
    }
    layout->addLayout(counters);
    layout->addWidget(sendLog, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);

    // Centring comes first so that restoreFormPosition, called after it, has the last word on the
    // place.
    vesk::widgets::centerOnScreen(this);
    vesk::widgets::restoreFormPosition(this, QStringLiteral("fmAutoSend"));

    vesk::widgets::onClick(btnCancel, this, &TfmAutoSend::btnCancelClick);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
}

TfmAutoSend::~TfmAutoSend() = default;

void TfmAutoSend::StartSendVESK() {
    // The run works on the window until it returns. Only then is a close that came during it
    // posted, with a zero timer, so it reaches closeEvent when running() is already false.
    vesk::guard([this] { run_.StartSendVESK(); });
    if (closeAfterRun_)
        QTimer::singleShot(0, this, &QWidget::close);
}

// The one button starts a run ("Старт") or stops the run going on ("Отмена").
void TfmAutoSend::btnCancelClick() {
    if (run_.running())
        run_.requestStop();
    else
        StartSendVESK();
}

void TfmAutoSend::closeEvent(QCloseEvent* event) {
    // The run works on this window until it returns: stop it first, close afterwards.
    if (run_.running()) {
        // The close is ignored and only remembered; StartSendVESK closes the window once the run
        // has stopped.
        closeAfterRun_ = true;
        run_.requestStop();
        event->ignore();
        return;
    }
    // The position is saved only on a close that goes through, not on one put off by a run.
    vesk::widgets::saveFormPosition(this, QStringLiteral("fmAutoSend"));
    QDialog::closeEvent(event);
}

void TfmAutoSend::showState(const QString& text) {
    lblMain->setText(text);
}

void TfmAutoSend::addLog(const QString& line) {
    sendLog->appendPlainText(line);
    // repaint draws the line at once rather than on a later pass of the event loop, while the run
    // is still inside StartSendVESK.
    sendLog->repaint();
}

void TfmAutoSend::showCounters(int all, int sent, int tries, int errors) {
    // A negative total leaves the field empty rather than showing a number.
    lblAll->setText(all < 0 ? QString() : QString::number(all));
    lblSended->setText(QString::number(sent));
    lblTry->setText(QString::number(tries));
    lblErrors->setText(QString::number(errors));
}

void TfmAutoSend::showProgress(int position, int maximum) {
    // A maximum of 0 would give the range 0..0, which the bar draws as busy; with the floor of 1,
    // showProgress(0, 0) shows an empty bar.
    pbMain->setRange(0, std::max(maximum, 1));
    pbMain->setValue(position);
}

void TfmAutoSend::showRunning(bool running) {
    busyBar->setRange(0, running ? 0 : 1);
    btnCancel->setText(running ? QStringLiteral("Отмена") : QStringLiteral("Старт"));
    // A Cancel button switched off by disableStop is switched on again by the next change of the
    // running state.
    btnCancel->setEnabled(true);
}

void TfmAutoSend::disableStop() {
    btnCancel->setEnabled(false);
}

TfmAutoSend* ShowAutoSend(QWidget* parent) {
    auto* w = new TfmAutoSend(parent);
    // The sent, attempt and error counts are blanked; the total is left as the constructor made
    // it.
    w->lblSended->clear();
    w->lblTry->clear();
    w->lblErrors->clear();
    w->run().WantClose = false;
    // The window is shown before the run starts, so it is on screen while StartSendVESK works.
    w->show();
    w->StartSendVESK();
    return w;
}
