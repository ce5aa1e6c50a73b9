// The keyboard as the running program composes it: the raw keyboard listener, started as a child
// of the main controller once the phone's screen shows or keyboard and mouse sharing begins, with
// the screen-sharing session as one of its listeners (the keyboard/mouse controller registers
// itself); and what the key paths ask of the desktop (which window is key, the modifiers held,
// the phone's scan code of a window's key event).
//
// Threads: the main thread.
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QVariant>

#include "foundation/NotificationCenter.h"
#include "kms/HIDListener.h"
#include "screenshare/PTLServices.h"

class LoomWireMainController;
class PTLController;

class KeyboardComposition {
public:
    explicit KeyboardComposition(LoomWireMainController& main);
    ~KeyboardComposition();
    KeyboardComposition(const KeyboardComposition&) = delete;
    KeyboardComposition& operator=(const KeyboardComposition&) = delete;

    // The running session hears the raw keyboard; one session runs at a time.
    void addSession(PTLController* session);
    void removeSession(PTLController* session);

    // What the key paths ask of the desktop.
    static bool isApplicationActive();
    static PTLKeyWindow keyWindow();
    static bool isControlHeld();
    static bool isCommandHeld();
    // Active, its key window the phone-screen window, and that window not minimised.
    static bool phoneWindowIsKeyAndShown();
    // The windows post their key events in three forms: the phone window's and the settings'
    // key record, the popups' and the full-screen window's X keycode, the main window's map.
    static qint64 scanCodeOfKeyEvent(const QVariant& event);

private:
    struct SessionKeys : HIDListenerDelegate {
        QPointer<PTLController> session;
        void hidListenerKeyDownForKeyWithScanCode(HIDListener*, int scanCode) override;
        void hidListenerKeyUpForKeyWithScanCode(HIDListener*, int scanCode) override;
    };

    void startListener();

    LoomWireMainController& main_;
    SessionKeys sessionKeys_;
    QMetaObject::Connection modeWatch_;
    NotificationObserverSet observers_;
};
