#include "dashboard/DashboardServices.h"

#include "foundation/ShortCutRecorderStore.h"

LoomWireTimer::Id LoomWireTimer::after(double seconds, std::function<void()> fn) {
    return timers_.start(static_cast<int>(seconds * 1000), false, Qt::PreciseTimer, std::move(fn));
}

void LoomWireTimer::cancel(Id id) {
    timers_.cancel(id);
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
