#pragma once

// The window of automatic sending as the tests watch it: the lines of its log and the counters of
// tries and errors; the rest it shows goes nowhere.

#include "exchange/AutoSendRun.h"

#include <QStringList>

namespace vesk::test {

class LoggedSendView : public vesk::AutoSendView {
public:
    void showState(const QString&) override {}
    void addLog(const QString& line) override { log << line; }
    void showCounters(int, int, int t, int e) override { tries = t, errors = e; }
    void showProgress(int, int) override {}
    void showRunning(bool) override {}
    void disableStop() override {}

    QStringList log;
    int tries = 0, errors = 0;
};

} // namespace vesk::test
