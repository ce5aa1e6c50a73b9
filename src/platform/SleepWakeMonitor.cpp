#include "platform/SleepWakeMonitor.h"

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSignal = QStringLiteral("PrepareForSleep");
}  // namespace

SleepWakeMonitor::SleepWakeMonitor(QObject* parent) : QObject(parent) {}

SleepWakeMonitor::~SleepWakeMonitor() {
    stop();
}

QDBusConnection SleepWakeMonitor::bus() {
    if (qgetenv("TV_LOGIND_BUS") == "session") {
        return QDBusConnection::sessionBus();
    }
    return QDBusConnection::systemBus();
}

bool SleepWakeMonitor::start() {
    if (started_) {
        return true;
    }
    QDBusConnection connection = bus();
    if (!connection.isConnected()) {
        return false;
    }
    // Only logind's own signal counts: any client of the bus may emit a signal with this path
    // and interface, so the sender is pinned to the owner of logind's well-known name.
    started_ = connection.connect(kService, kPath, kInterface, kSignal, this, SLOT(prepareForSleep(bool)));
    return started_;
}

void SleepWakeMonitor::stop() {
    if (!started_) {
        return;
    }
    bus().disconnect(kService, kPath, kInterface, kSignal, this, SLOT(prepareForSleep(bool)));
    started_ = false;
}

void SleepWakeMonitor::prepareForSleep(bool start) {
    if (start) {
        emit willSleep();
    } else {
        emit didWake();
    }
}
