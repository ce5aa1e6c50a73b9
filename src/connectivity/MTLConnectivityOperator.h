// The application's one client of the connection library: starts the library (asking again, with
// a growing wait, while the USB service does not answer, and saying so), opens one stack,
// registers for device and application notifications, polls for the first complete device list,
// keeps the USB phones it knows by SUID, and turns library events into delegate calls (a phone
// is ready to connect, a phone went away), the app-start indication towards the phone, and a
// few flags that the main controller and the screen-sharing utility read. It also opens and
// closes the library's device handle of the connected phone for the main controller.
//
// One USB phone at a time: a phone plugged in while another one is connected, connecting or
// known is not taken; it is taken once the earlier connection has ended.
//
// Threads: exeStart, exeStop, the poll, the timers, restartConnLib, connectAfterSleep,
// openDevice/closeDevice and every delegate call run on the main thread. The library's
// notifications arrive on its notifier thread; a phone that arrives while a connection is being
// torn down is handled on a background thread of its own. The device table is shared by these
// threads under its own lock.
#pragma once

#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "conn/conn_types.h"
#include "connectivity/USBDevice.h"
#include "foundation/MTOperator.h"
#include "mainchannel/MCServices.h"

class MTLConnectivityOperator;

inline const QString MTLConnectivityOperatorErrorDomain =
    QStringLiteral("MTLConnectivityOperatorErrorDomain");

// Posted (through notificationPosted) when the USB service stops answering the library's start,
// and again once it answers: userInfo "running" (bool) and "address" ("127.0.0.1:50912", where
// the library looks for the service).
inline const QString MTLConnectivityUSBServiceStatusNotification =
    QStringLiteral("TLUSBServiceStatusNotification");

enum MTLConnectivityOperatorErrorCode : int {
    MTLConnectivityErrorStartup = 0,
    MTLConnectivityErrorStackOpen = 1,
    MTLConnectivityErrorRegisterNotification = 2,
};

// The main window controller, which builds the connection record and starts the main controller.
// Main thread.
class MTLConnectivityOperatorDelegate {
public:
    virtual ~MTLConnectivityOperatorDelegate() = default;
    // The first complete device list was handled, or the operator asks to connect again after sleep.
    virtual void connectivityOperatorStarted(MTLConnectivityOperator*) {}
    // A phone is ready to be connected.
    virtual void connectivityOperatorDidAddDevice(MTLConnectivityOperator*,
                                                  const std::shared_ptr<USBDevice>&) {}
    // A known phone was unplugged.
    virtual void connectivityOperatorDidRemoveDevice(MTLConnectivityOperator*,
                                                     const std::shared_ptr<USBDevice>&) {}
};

// What the operator reads and sets of the rest of the application: the screen-sharing utility's
// session flags, the main controller's state, the windows and the user defaults. The flags are
// kept here by default (any thread), so that the operator works before the composition root
// forwards them to their owners.
class MTLConnectivityServices {
public:
    virtual ~MTLConnectivityServices() = default;

    // Screen-sharing utility. connectionStatus: 1 connected, 2 connecting, 3 disconnecting.
    virtual int connectionStatus() const { return connectionStatus_.load(); }
    virtual void setConnectionStatus(int status) { connectionStatus_.store(status); }
    virtual bool startAppStartIndication() const { return startAppStartIndication_.load(); }
    virtual void setStartAppStartIndication(bool v) { startAppStartIndication_.store(v); }
    virtual void setShouldConnectAgain(bool) {}
    virtual void setLastConnectedDevice(const QString&) {}
    virtual void setShouldReInitService(bool) {}

    // Main controller.
    virtual bool isSleeping() const { return false; }
    // 1: switch the current Wi-Fi phone to USB; 2: switch to another phone over USB; else 0.
    virtual int changeConnectionType() const { return 0; }
    // The phone attached again after a reset: end the running connection normally. Main thread.
    virtual void mainControllerExeGraceStop() {}

    // Windows: hide every keyboard-capturing window when the phone goes. Main thread.
    virtual void hideKeyboardCapturingWindows() {}

    // User defaults ("SwitchToUSBDevice", "ScanForOtherDevices", "LastestUSBDevice").
    virtual QVariant userDefault(const QString& /*key*/) const { return {}; }

private:
    std::atomic<int> connectionStatus_{0};
    std::atomic<bool> startAppStartIndication_{false};
};

class MTLConnectivityOperator : public MTOperator, public MCConnectivityServices {
    Q_OBJECT
public:
    // The process-wide operator (created once).
    static std::shared_ptr<MTLConnectivityOperator> sharedInstance();

    ~MTLConnectivityOperator() override;
    QString className() const override { return QStringLiteral("MTLConnectivityOperator"); }

    void setDelegate(MTLConnectivityOperatorDelegate* delegate) { delegate_ = delegate; }
    // Null: the built-in flags store.
    void setServices(MTLConnectivityServices* services);

    void preInitialize() {}
    bool isRunning() const { return isRunning_.load(); }
    bool isDeviceRemoved() const override { return isDeviceRemoved_.load(); }
    // The main channel stops the indication once pairing is under way.
    void stopSendingAppStart() override;
    long connectivityHandle() const { return connectivityHandle_.load(); }
    bool isPolling() const { return gettingDeviceListTimer_.isActive(); }

    std::vector<std::shared_ptr<USBDevice>> devices() const;
    bool openDevice(const std::shared_ptr<USBDevice>& device);
    void closeDevice(const std::shared_ptr<USBDevice>& device);
    void restartConnLib();
    void connectAfterSleep();

    // The library's callback; runs the singleton's handler (or the one registered last).
    static void notificationHandler(int category, int type, void* info);
    void notificationHandlerTypeParam(int category, int type, void* info);

    // Poll intervals in milliseconds (the normal one, and the one while switching to a USB phone).
    void setPollIntervals(int normalMs, int switchingMs);
    // The waits before asking the USB service again: the first, doubled after each failure up to
    // the longest. Milliseconds.
    void setStartupRetryIntervals(int firstMs, int longestMs);
    // Where the library looks for the USB service: "127.0.0.1:<TV_CONN_PORT or 50912>".
    static QString usbServiceAddress();

signals:
    // Named notifications for the application's centre: "Show_Error_MSG" and
    // "dockerIconActionStatus" with their user information.
    void notificationPosted(const QString& name, const QVariantMap& userInfo);

protected:
    MTLConnectivityOperator();
    void exeStart() override;
    void exeStop() override;

private:
    friend class MTOperator;

    void startLibrary();
    // Opens this operator's stack on the started library; a failure stops the operator.
    bool openStack();
    void setUSBServiceAnswers(bool answers);
    void startGettingDeviceList();
    void stopGettingDeviceList();
    void getDeviceList();
    bool registerNotifications();
    void unregisterNotifications();
    void addDevice(const std::shared_ptr<USBDevice>& device, bool shouldNotify);
    void removeDevice(const std::shared_ptr<USBDevice>& device, bool shouldNotify);
    void connectUSBDevice(const QString& suid);
    // Waits (its own thread) while a connection is still ending, then takes the phone. With
    // `afterRemoval` the ending connection is that of a phone just unplugged, which still counts
    // as connected or connecting until its channels have seen it go.
    void addDeviceAfterDisconnection(std::shared_ptr<USBDevice> device, bool afterRemoval);
    void waitUntilSleepFinished();
    void connectForAppAttachIndAfterSleep();
    void stopAfterSleepConnTimer();
    void postVersionMismatch();
    void stopWithCode(int code);
    void joinBackgroundThreads();
    QStringList knownSuids() const;
    MTLConnectivityServices& services() const { return *services_; }

    MTLConnectivityOperatorDelegate* delegate_ = nullptr;
    MTLConnectivityServices builtInServices_;
    MTLConnectivityServices* services_ = &builtInServices_;
    std::atomic<long> connectivityHandle_{0};
    QTimer gettingDeviceListTimer_;
    QTimer connAfterSleepTimer_;
    int pollMs_ = 1000;
    int switchingPollMs_ = 3000;
    // The USB service may start after the application (or not at all until the user starts it):
    // the library's start is asked again, first after a second, then less and less often.
    QTimer startupRetryTimer_;
    int startupRetryFirstMs_ = 1000;
    int startupRetryLongestMs_ = 10000;
    int startupRetryMs_ = 1000;
    bool usbServiceMissing_ = false;  // reported as not answering; main thread

    mutable std::mutex tableLock_;  // guards devicesBySuid_
    std::map<QString, std::shared_ptr<USBDevice>> devicesBySuid_;

    std::atomic<bool> isRunning_{false};
    std::atomic<bool> isDeviceRemoved_{false};
    // The table's phone was unplugged while its connection ran: until that connection has ended,
    // a phone plugged in waits for the end instead of being taken for a second phone.
    std::atomic<bool> removedPhoneStillConnected_{false};

    std::mutex threadsLock_;  // guards backgroundThreads_
    std::vector<std::thread> backgroundThreads_;
};
