#include "phoneevents/CallForwardingManager.h"

CallForwardingManager& CallForwardingManager::sharedInstance() {
    static CallForwardingManager instance;  // made once, thread-safe
    return instance;
}
