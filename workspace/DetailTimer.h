#pragma once

// The 100 ms timer under a document list. Every change of the list's current document arms it;
// when it fires it loads the details once, for the document current at that moment, so moving
// through the list costs nothing but the arming.

#include <QObject>
#include <QTimer>
#include <functional>

namespace fb {
class Query;
}

namespace vesk::ws {

class DetailTimer : public QObject {
    Q_OBJECT
public:
    DetailTimer(fb::Query& list, std::function<void()> load, QObject* parent = nullptr);

    // Starts the timer; a running timer is not restarted.
    void arm();
    // What a tick does: nothing while the list is empty (the timer keeps running); otherwise the
    // timer stops and the details are loaded, with the wait cursor.
    void fire();

    QTimer& timer() { return timer_; }
    int loads() const { return loads_; }

private:
    fb::Query& list_;
    std::function<void()> load_;
    QTimer timer_;
    int loads_ = 0;
};

} // namespace vesk::ws
