// The application's delegate and the root of the operator tree: the launch sequence (banner,
// single instance, conflicting applications, first-run marker, crash-reporter helper, settings
// reset, accessibility check, login item), the device machinery started once, sleep and wake,
// and the orderly quit that waits for the main controller to stop (at most its 3.0 s graceful
// time-out).
//
// Threads: main thread. terminate() may be called from any thread; it is carried there.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

#include "app/LoomWireMainController.h"
#include "foundation/MTOperator.h"
#include "foundation/NotificationCenter.h"

class Settings;
class SleepWakeMonitor;

class MTAppDelegate : public QObject, public MTOperatorParent, public LoomWireApplication {
    Q_OBJECT
public:
    // The graceful-stop time-out of the main controller at quit and at sleep over USB.
    static constexpr double kGracefulStopSeconds = 3.0;

    MTAppDelegate(LoomWireMainController& mainController, LoomWireServices services, Settings& settings,
                  QObject* parent = nullptr);
    ~MTAppDelegate() override;

    // Launch, part 1; false when the application must end at once (another copy runs, or a
    // conflicting application runs).
    bool applicationWillFinishLaunching();
    // Launch, part 2; false when the application must end (no input access in this session).
    bool applicationDidFinishLaunching();

    // The orderly quit (Quit menu item, SIGTERM, SIGINT); any thread.
    void terminate() override;
    bool isTerminationPending() const { return terminationPending_; }
    bool isTerminated() const { return terminated_; }

    void willBeStartDeviceNotify();
    void startLoomWire();
    bool isStartedScanDevice() const { return isStartedScanDevice_; }

    // A click on the tray icon (the Dock icon's click).
    bool applicationShouldHandleReopen();
    void applicationDidResignActive();
    void applicationWillBecomeActive();

    void receiveSleepNote();
    void receiveWakeNote();

    // Operator parent of the main controller.
    void childOperatorDidStart(MTOperator* child) override;
    void childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) override;

signals:
    // The shutdown sequence has run; the event loop may end (exit status 0).
    void terminated();

private:
    void applicationShouldTerminate();
    void applicationWillTerminate();
    void finishTermination();

    LoomWireMainController& mainController_;
    LoomWireServices services_;
    Settings& settings_;
    LoomWireSessionServices noSession_;
    LoomWireMainWindowServices noMainWindow_;
    LoomWireConnectivityServices noConnectivity_;

    bool isStartedScanDevice_ = false;
    bool terminationPending_ = false;
    bool terminated_ = false;
    QTimer quitBound_;
    std::unique_ptr<SleepWakeMonitor> sleepWake_;
    NotificationObserverSet observers_;
};
