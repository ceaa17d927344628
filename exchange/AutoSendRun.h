#pragma once

// Unattended organisation signature of every fully signed, unsent document of the
// organisation: each document is tried up to ten times, every attempt is logged and counted,
// and the user may stop the run between attempts.

#include "core/fb/Fb.h"
#include "exchange/SendToVESK.h"

#include <QString>

namespace vesk {

// What a run shows; the automatic sending window implements it.
class AutoSendView {
public:
    virtual ~AutoSendView() = default;
    virtual void showState(const QString& text) = 0;
    virtual void addLog(const QString& line) = 0;
    // `all` < 0 leaves the number of documents empty.
    virtual void showCounters(int all, int sent, int tries, int errors) = 0;
    virtual void showProgress(int position, int maximum) = 0;
    // Running: animation on, stop button "Отмена"; idle: animation off, button "Старт". Enables
    // the button either way.
    virtual void showRunning(bool running) = 0;
    virtual void disableStop() = 0;
    // One document's outcome after its attempts: sent, deleted meanwhile, or refused with the
    // last attempt's error.
    virtual void documentDone(const QString& number, SendOutcome outcome, const QString& lastError) {
        (void)number, (void)outcome, (void)lastError;
    }
};

// The current date and time as the log writes it: short date, a blank, long time.
QString logTimeText();

class AutoSendRun {
public:
    static constexpr int MaxAttempts = 10;

    explicit AutoSendRun(AutoSendView& view);

    // One run over the documents selected now (StartSendVESK). An error that escapes the run
    // finishes it first.
    void StartSendVESK();
    // The stop request of the button "Отмена"; takes effect before the next attempt.
    void requestStop();

    bool running() const { return running_; }
    bool WantClose = false;
    int all() const { return all_; }
    int sent() const { return sent_; }
    int tries() const { return tries_; }
    int errors() const { return errors_; }

private:
    void begin();
    void selectDocuments();
    // False when the user stopped the run.
    bool sendDocument();
    void finish();
    void showCounters();

    AutoSendView& view_;
    fb::Query qEmd;
    bool running_ = false;
    int all_ = -1, sent_ = 0, tries_ = 0, errors_ = 0;
};

} // namespace vesk
