#include "platform/ScreenLockMonitor.h"

#include <QDBusConnection>

namespace {
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kActiveChangedSignal = QStringLiteral("ActiveChanged");
}  // namespace

ScreenLockMonitor::ScreenLockMonitor(QObject* parent) : QObject(parent) {}

ScreenLockMonitor::~ScreenLockMonitor() {
    stop();
}

bool ScreenLockMonitor::start() {
    if (started_) {
        return true;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    // Only the screen saver's own signal counts: the sender is pinned to the owner of its name,
    // since any client of the bus may emit a signal with this path and interface.
    started_ = bus.connect(kScreenSaverService, kScreenSaverPath, kScreenSaverInterface, kActiveChangedSignal,
                           this, SLOT(activeChanged(bool)));
    return started_;
}

void ScreenLockMonitor::stop() {
    if (!started_) {
        return;
    }
    QDBusConnection::sessionBus().disconnect(kScreenSaverService, kScreenSaverPath, kScreenSaverInterface,
                                             kActiveChangedSignal, this, SLOT(activeChanged(bool)));
    started_ = false;
}

void ScreenLockMonitor::activeChanged(bool active) {
    if (active) {
        emit screenLocked();
    }
}
