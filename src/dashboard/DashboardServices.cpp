#include "dashboard/DashboardServices.h"

#include "foundation/ShortCutRecorderStore.h"

#include <QTimer>
#include <utility>

LoomWireTimer::Id LoomWireTimer::after(double seconds, std::function<void()> fn) {
    return timers_.start(static_cast<int>(seconds * 1000), false, Qt::PreciseTimer, std::move(fn));
}

void LoomWireTimer::cancel(Id id) {
    timers_.cancel(id);
}

LoomWireTimer::Id LoomWireDelays::after(double seconds, std::function<void()> fn) {
    // The timer never runs a call inside after() itself, so the id is known when it runs.
    auto id = std::make_shared<LoomWireTimer::Id>(0);
    *id = timer_.after(seconds, [this, id, fn = std::move(fn)] {
        pending_.erase(*id);
        fn();
    });
    pending_.insert(*id);
    return *id;
}

void LoomWireDelays::cancel(LoomWireTimer::Id id) {
    if (pending_.erase(id) != 0) {
        timer_.cancel(id);
    }
}

void LoomWireDelays::cancelAll() {
    for (const LoomWireTimer::Id id : std::exchange(pending_, {})) {
        timer_.cancel(id);
    }
}

bool DashboardSystem::isRegisteredShortCut(int qtKey, Qt::KeyboardModifiers modifiers) const {
    return ShortCutRecorderStore::isRegisteredQtShortCut(qtKey, modifiers);
}

DashboardServices completeServices(DashboardServices s) {
    static DashboardAppCore appCore;
    static DashboardConnectivity connectivity;
    static DashboardSession session;
    static DashboardViews views;
    static DashboardPopups popups;
    static DashboardSystem system;
    static LoomWireTimer* timer = new LoomWireTimer;  // lives as long as the process
    static LoomWireMainDelegate delegate;
    if (!s.appCore)
        s.appCore = &appCore;
    if (!s.connectivity)
        s.connectivity = &connectivity;
    if (!s.session)
        s.session = &session;
    if (!s.views)
        s.views = &views;
    if (!s.popups)
        s.popups = &popups;
    if (!s.system)
        s.system = &system;
    if (!s.timer)
        s.timer = timer;
    if (!s.delegate)
        s.delegate = &delegate;
    return s;
}
