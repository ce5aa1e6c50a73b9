#include "app/ScreenShareComposition.h"

#include "screenshare/PTLUtil.h"

namespace appcomposition {

void SessionUtilityOfDashboard::setShouldConnectAgain(bool v) {
    PTLUtil::sharedInstance().setShouldConnectAgain(v);
}

void SessionUtilityOfDashboard::setIsVynShowing(bool v) {
    PTLUtil::sharedInstance().setIsVynShowing(v);
}

void SessionUtilityOfDashboard::enableScreenSaver() {
    PTLUtil::sharedInstance().enableScreenSaver();
}

bool SessionUtilityOfDashboard::shouldReInitService() const {
    return PTLUtil::sharedInstance().shouldReInitService();
}

bool SessionUtilityOfDashboard::getDateDifference() {
    return PTLUtil::sharedInstance().getDateDifference();
}

void SessionUtilityOfDashboard::openMenuContent() {
    PTLUtil::sharedInstance().openMenuContent();
}

}  // namespace appcomposition
