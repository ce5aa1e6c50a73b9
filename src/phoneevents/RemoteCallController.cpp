#include "phoneevents/RemoteCallController.h"

#include <mutex>

namespace {
bool versionSupportsCalls(const std::optional<QString>& version) {
    return version && *version == QLatin1String("40");
}
}  // namespace

RemoteCallController& RemoteCallController::sharedInstance() {
    static std::mutex lock;
    static RemoteCallController* instance = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (!instance) {
        instance = new RemoteCallController;  // kept to the end of the process
    }
    return *instance;
}

void RemoteCallController::setCallVersion(const std::optional<QString>& version) {
    callVersion_ = version;
    isSupportCall_ = versionSupportsCalls(version);
}

void RemoteCallController::setSupportCallWithPresentationMode(bool on) {
    presentationMode_ = on;
    // Leaving presentation mode must not grant call support to a phone that never offered it.
    isSupportCall_ = !on && versionSupportsCalls(callVersion_);
}

void RemoteCallController::didStop() {
    callChannel_ = 0;
    isIncomingCall_ = false;
    isStartAE_ = false;
    isNotOutGoingCall_ = false;
    isPTLSourceWorking_ = false;
}
