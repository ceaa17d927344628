#include "workspace/DetailTimer.h"

#include "core/Dialogs.h"
#include "core/Guard.h"
#include "core/fb/Fb.h"

namespace vesk::ws {

DetailTimer::DetailTimer(fb::Query& list, std::function<void()> load, QObject* parent)
    : QObject(parent), list_(list), load_(std::move(load)) {
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] { vesk::guard([this] { fire(); }); });
}

void DetailTimer::arm() {
    if (!timer_.isActive())
        timer_.start();
}

void DetailTimer::fire() {
    if (!list_.active() || list_.isEmpty())
        return;
    // Stopped first: a failing load is not retried until the list moves or reopens.
    timer_.stop();
    vesk::WaitCursor wait;
    ++loads_;
    load_();
}

} // namespace vesk::ws
