// What the incoming-call window asks of the windows around it: the notification bubble that it
// pushes down while it shows, the keyboard/mouse pointer toast that it hides and brings back,
// and whether the phone is a tablet. Do-nothing defaults; the application composes the owners,
// tests record.
//
// Threads: main thread.
#pragma once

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
