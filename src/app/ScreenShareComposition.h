// The screen-sharing session's utility as the main window controller uses it (whether to connect
// again, the window shown, the screen saver, the menu's content).
//
// Threads: main thread.
#pragma once

#include "dashboard/DashboardServices.h"

namespace appcomposition {

// The session utility.
class SessionUtilityOfDashboard : public DashboardSession {
public:
    void setShouldConnectAgain(bool v) override;
    void setIsVynShowing(bool v) override;
    void enableScreenSaver() override;
    bool shouldReInitService() const override;
    bool getDateDifference() override;
    void openMenuContent() override;
};

}  // namespace appcomposition
