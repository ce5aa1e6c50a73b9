// The raw keyboard: every key of every keyboard of the desktop, reported as the phone's scan code
// to the registered listeners, whichever window has the focus. The listeners decide what a key
// means where it was typed (the screen-sharing session sends keys only while its window is the
// active one; keyboard and mouse sharing only while the pointer is on the phone).
//
// The keys come from the X server's raw key events as HID keyboard usages
// (platform/x11input/X11RawKeyboard) and are kept or dropped by their usage and page as a HID
// keyboard's elements are: the keyboard page, vendor pages and usage 3 (Fn) are kept; the
// all-bits usage and usage 1 (rollover error) outside vendor pages are dropped.
//
// Threads: the main thread. The X keyboard's own thread only queues each key to it.
#pragma once

#include <memory>
#include <vector>

#include "foundation/MTOperator.h"

class HIDListener;
class X11RawKeyboard;

class HIDListenerDelegate {
public:
    virtual ~HIDListenerDelegate() = default;
    virtual void hidListenerKeyDownForKeyWithScanCode(HIDListener*, int /*scanCode*/) {}
    virtual void hidListenerKeyUpForKeyWithScanCode(HIDListener*, int /*scanCode*/) {}
};

class HIDListener : public MTOperator {
    Q_OBJECT
public:
    // One instance for the process, created on first use (main thread); `sharedPointer` is the
    // same instance, for a parent that starts it as its child.
    static HIDListener& sharedInstance();
    static std::shared_ptr<HIDListener> sharedPointer();

    HIDListener();
    ~HIDListener() override;
    QString className() const override { return QStringLiteral("HIDListener"); }

    // Not owned; each at most once, called in the order added. A delegate removes itself before
    // it is freed.
    void addDelegate(HIDListenerDelegate* delegate);
    void removeDelegate(HIDListenerDelegate* delegate);
    const std::vector<HIDListenerDelegate*>& delegates() const { return delegates_; }

    // One value of a keyboard element: kept or dropped by usage and page, then reported as a key
    // down (a value other than 0) or up to every delegate.
    void deviceDidRecieveInput(quint32 usagePage, quint32 usage, qint64 value);

protected:
    void exeStart() override;
    void exeStop() override;

private:
    std::vector<HIDListenerDelegate*> delegates_;
    std::unique_ptr<X11RawKeyboard> keyboard_;
    // Keys queued by a run are not reported after it stopped.
    quint64 generation_ = 0;
};
