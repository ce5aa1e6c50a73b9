// What the screen-sharing session asks of the phone-screen window (`PTLWindowController`, its
// skin view and input surface). The window module implements it; the session drives the window
// only through these calls, on the main thread. Every method has an empty default so a test
// double overrides only what it records.
#pragma once

#include <QString>
#include <memory>

class MCConnectionRecord;
class PTLClientOperator;

// States of the phone-screen window.
enum PTLWindowState : int {
    PTLWindowStateDisconnected = 0,
    PTLWindowStateConnecting = 1,
    PTLWindowStateConnected = 2,
    PTLWindowStateSourceWorking = 3,  // screen sharing disabled, or the phone in use
    PTLWindowStateCallForwarding = 4,
};

class PTLWindowServices {
public:
    virtual ~PTLWindowServices() = default;

    // The window.
    virtual int state() const { return PTLWindowStateDisconnected; }
    virtual void setState(int /*state*/) {}
    virtual void setConnectionInfo(const std::shared_ptr<MCConnectionRecord>& /*record*/) {}
    virtual bool isWindowVisible() const { return false; }
    virtual bool isDidLoad() const { return false; }
    virtual void showWindowWithReposition() {}
    // Shows the window without placing it again (opening the application window).
    virtual void showWindow() {}
    // Orders the window out (hidden, not closed).
    virtual void orderOut() {}
    virtual bool sideBySideEnable() const { return false; }
    virtual void setSideBySideEnable(bool /*enable*/) {}
    virtual void didClickSideBySideButton() {}
    virtual void setSourceWorkingSate(int /*state*/) {}
    virtual void updateToolItemsWithSourceWorkingSate(bool /*sourceWorking*/) {}
    virtual void willCloseQuickInputIfExist() {}
    virtual void didCloseTip() {}
    // The window closes as if the user closed it.
    virtual void ptlWindowCloseFromUser() {}
    // 0, 90, 180 or 270.
    virtual int currentRotateDegree() const { return 0; }
    // Leaving screen-sharing mode: a minimised window has its content view hidden, is
    // de-minimised and made invisible, and its content view is shown again; any other window is
    // made invisible.
    virtual void makeInvisible() {}

    // The skin view.
    virtual void setToolBarButtonEnabled(bool /*enabled*/, const QString& /*toolTip*/) {}
    virtual void hideButtonInSourceWorkingState() {}
    virtual void showButton() {}
    // Hides the mirrored-screen view (the phone uses its own screen).
    virtual void hideMirrorView() {}
    virtual void showPauseView() {}
    virtual void hidePauseView() {}
    // The input surface: a drag of items out of the phone screen has started.
    virtual void setDragStart(bool /*started*/) {}

    // Each new stream client, right after it is created and before it starts: the window feeds
    // its decoder and view from it.
    virtual void didCreateStreamClient(const std::shared_ptr<PTLClientOperator>& /*client*/) {}
};
