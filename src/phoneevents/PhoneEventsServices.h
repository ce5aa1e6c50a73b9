// What the phone-events module needs of the rest of the application: the main controller (the
// connected phone's serial number, the requests it sends to the phone, the call controller),
// the main window controller (status icon, launching apps), the incoming-call window and the
// keyboard/mouse pointer toast. Do-nothing defaults; the application composes the real owners,
// tests record. Also the module's one-shot timer, which tests step by hand.
//
// Threads: main thread.
#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>

#include "foundation/MTTimerTable.h"
#include "foundation/ServiceInfo.h"

class TLNotification;
class QTimer;

// The main controller and the phone behind it.
class PhoneEventsMainController {
public:
    virtual ~PhoneEventsMainController() = default;
    // The connected phone's serial number (the blocked list is kept per phone); empty: none.
    virtual QString serialNumber() const { return {}; }
    // 0 none, 1 screen sharing, 2 keyboard/mouse sharing, 3 connected.
    virtual int mainState() const { return 0; }
    // Asks the phone to open the notification's app.
    virtual void launchAppWithNotify(const TLNotification&) {}
    // One launch request on the main channel with this "NotiInfo" text.
    virtual void launchAppRequestWithMessage(const QString& /*notiInfo*/) {}
    // The reply (text) or call-back (empty text) to item `index` of the notification last opened
    // in a reply view.
    virtual void sendReplyMessage(const QString& /*text*/, int /*index*/) {}
    virtual void addBlockApp(const QVariantMap& /*entry*/) {}
    // The phone's app list has arrived; the record of a package in it ({} when absent).
    virtual bool isDownloadedFavApps() const { return false; }
    virtual QVariantMap appInfoForPackage(const QString& /*package*/) const { return {}; }
    // The call controller.
    virtual bool isSupportCall() const { return true; }
    virtual void sendDialCallMessageWithPhoneNumber(const QString& /*number*/) {}
    virtual void sendMessageWithPhoneNumber(const QString& /*number*/, const QString& /*text*/) {}
    // An alarm's action: 101 snooze, 2 or 9 dismiss an alarm of that type.
    virtual void sendAlarmAcctionMessage(int /*code*/) {}
    // Over USB the phone's ports are reached through forwards: the local address and port of a
    // phone port (empty address: no forward).
    virtual ServiceInfo connectionInfoForPort(int /*port*/) { return {}; }
};

// The main window controller and the windows beside the bubble.
class PhoneEventsWindows {
public:
    virtual ~PhoneEventsWindows() = default;
    virtual void changeTrayIconMessage() {}
    virtual void changeTrayIconNormal() {}
    // A reply to an app notification, as {"NOTITYPE", "PACKAGENAME", "THREADKEY", "REPLYTEXT"}.
    virtual void runSelectedAppWithPackage(const QVariantMap&) {}
    virtual bool isIncomingCallShowing() const { return false; }
    virtual bool isNotSupportCF() const { return false; }
    virtual void setIsAcceptCallInPC(bool) {}
    // The keyboard/mouse pointer toast: visible now, hide it for the bubble, show it again.
    virtual bool isIndicatorVisible() const { return false; }
    virtual void hideIndicatorForBubble() {}
    virtual void restoreIndicatorAfterBubble() {}
    // Opens a file path in the file manager, an address in the browser.
    virtual void openPath(const QString& /*path*/) {}
    virtual void openUrl(const QString& /*url*/) {}
    // The phone-screen window, which the bubble stays just behind.
    virtual class QWidget* phoneScreenWindow() const { return nullptr; }
};

// One-shot delays on the main thread. The default runs QTimers; tests advance a clock of their own.
class PhoneEventsTimer {
public:
    using Id = MTTimerTable::Id;
    virtual ~PhoneEventsTimer() = default;
    // Runs `fn` once after `seconds`; the answer withdraws it through cancel(). Never 0.
    virtual Id after(double seconds, std::function<void()> fn);
    virtual void cancel(Id id);
    // The process's timer on Qt timers.
    static PhoneEventsTimer& system();

private:
    MTTimerTable timers_;
};

struct PhoneEventsServices {
    PhoneEventsMainController* mainController = nullptr;
    PhoneEventsWindows* windows = nullptr;
    PhoneEventsTimer* timer = nullptr;  // null: PhoneEventsTimer::system()
};

// What the incoming-call window asks of the windows around it: the notification bubble that it
// pushes down while it shows, the keyboard/mouse pointer toast that it hides and brings back,
// and whether the phone is a tablet. Do-nothing defaults; the application composes the owners,
// tests record.
//
// Threads: main thread.
class IncomingCallServices {
public:
    virtual ~IncomingCallServices() = default;
    virtual bool isTabletMode() const { return false; }

    // ---- the notification bubble ----
    virtual bool isBubbleShowing() const { return false; }
    // The bubble places itself again (below or above the call window).
    virtual void repositionBubble() {}
    // The bubble's call-back button, when it shows but is disabled, is enabled again.
    virtual void enableBubbleCallBackButton() {}

    // ---- the keyboard/mouse pointer toast ----
    virtual bool isToastHidden() const { return true; }
    // Closes the toast for the call window and lets it come back afterwards.
    virtual void closeToastForCall() {}
    virtual bool canShowToastAfter() const { return false; }
    // 2: keyboard/mouse sharing.
    virtual int mainState() const { return 0; }
    virtual bool pointerHasVisitedPhone() const { return false; }
    virtual bool isPointerOnPhone() const { return false; }
    enum class Toast { EnterPhone, LeavePhone, Window };
    virtual void showToast(Toast) {}
};
