// The update check's windows, given to the update controller as its host: the checking and
// latest-version popups through the popup manager, the offer, and the download's progress window.
// The application core only knows the host's interface; the windows are put together here.
//
// Main thread.
#pragma once

#include <QPointer>

#include "app/LiveUpdateController.h"
#include "app/LiveUpdatePopups.h"

class LiveUpdateWindows : public LiveUpdateHost {
public:
    // Registers the popups the manager makes by class name.
    LiveUpdateWindows();

    void showCheckingPopup() override;
    void closeCheckingPopup() override;
    void showLatestUpdatePopup() override;
    void showOfferPopup(LiveUpdateController& controller) override;
    void showProgressPopup(LiveUpdateController& controller, const QString& version,
                           qint64 totalBytes) override;
    void setDownloadProgress(float percent) override;
    void closeProgressPopup() override;

    // The open progress window, or null.
    MTLiveUpdateProgressPopupController* progressPopup() const { return progressPopup_; }

private:
    QPointer<MTLiveUpdateProgressPopupController> progressPopup_;
};

// The windows installed as the update check's host while the composition lives.
class LiveUpdateComposition {
public:
    LiveUpdateComposition();
    ~LiveUpdateComposition();
    LiveUpdateComposition(const LiveUpdateComposition&) = delete;
    LiveUpdateComposition& operator=(const LiveUpdateComposition&) = delete;

    LiveUpdateWindows& windows() { return windows_; }

private:
    LiveUpdateWindows windows_;
};
