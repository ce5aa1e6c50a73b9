// Counts, per phone location, how many app-start requests were sent, and opens the product's
// web page when the phone app is missing. Main thread only.
#pragma once

#include <QHash>
#include <QUrl>
#include <QVariant>

class DeviceAppLauncher {
public:
    // Returned by an alert's first button.
    static constexpr int kFirstButtonReturn = 1000;

    DeviceAppLauncher() = default;

    // Starts over with an empty table.
    void launcherInitialize() { counts_.clear(); }
    void addLaunchedLocation(const QVariant& key);
    // Whether more than five requests were sent to the location (false for an unknown one).
    bool checkLimitSendingCount(const QVariant& key) const;
    void removeLaunchedLocation(const QVariant& key);

    // End of the missing-app alert: the first button opens the product's web page.
    void someMethodDidEnd(int returnCode, const QUrl& productPage);

private:
    QHash<QString, int> counts_;
};
