#pragma once

// The automatic sending window: hands every fully signed, unsent document of the organisation
// over to the sending service, with counters, a log and a stop button. Modeless; destroyed when
// closed.

#include "exchange/AutoSendRun.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class TfmAutoSend : public QDialog, public vesk::AutoSendView {
    Q_OBJECT
public:
    explicit TfmAutoSend(QWidget* parent = nullptr);
    ~TfmAutoSend() override;

    // One run; errors go to the application's handler. A close asked for during the run closes
    // the window once the run has stopped.
    void StartSendVESK();
    void btnCancelClick();
    vesk::AutoSendRun& run() { return run_; }

    QProgressBar* busyBar = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnClose = nullptr;
    QLabel* lblMain = nullptr;
    QProgressBar* pbMain = nullptr;
    QLabel *lblAll = nullptr, *lblSended = nullptr, *lblTry = nullptr, *lblErrors = nullptr;
    QPlainTextEdit* sendLog = nullptr;

    void showState(const QString& text) override;
    void addLog(const QString& line) override;
    void showCounters(int all, int sent, int tries, int errors) override;
    void showProgress(int position, int maximum) override;
    void showRunning(bool running) override;
    void disableStop() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    vesk::AutoSendRun run_;
    bool closeAfterRun_ = false;
};

// Opens the window and starts a run at once; the window lives on after the run until the user
// closes it.
TfmAutoSend* ShowAutoSend(QWidget* parent = nullptr);
