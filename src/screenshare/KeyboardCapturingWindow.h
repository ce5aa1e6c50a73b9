// The phone-screen window's top-level window (the application's main window class, with its
// frame and modal-child rules): keys typed while it is active go to the phone as
// "PTL_SEND_KEY_DOWN" / "PTL_SEND_KEY_UP" (the key event's description in "KeyDownScanCode" /
// "KeyUpScanCode"), except the application's registered shortcuts, which the window handles:
// the mode-change hot key switches the mode.
// Pointer events reach the content's cursor update first. The window forwards its own events
// (close, minimise, move to another screen, resize) to its controller.
//
// Threads: the main thread only.
#pragma once

#include <QMetaType>
#include <functional>

#include "widgets/LoomWireMainWindow.h"

// A key event as posted to the keyboard channel.
struct PTLKeyEvent {
    int key = 0;                 // Qt key
    quint32 nativeScanCode = 0;  // X keycode
    quint32 nativeVirtualKey = 0;
    int modifiers = 0;  // Shift, Control, Alt, Meta only
    bool autoRepeat = false;
};
Q_DECLARE_METATYPE(PTLKeyEvent)

class KeyboardCapturingWindow : public LoomWireMainWindow {
    Q_OBJECT
public:
    explicit KeyboardCapturingWindow(QWidget* parent = nullptr);

    // Window events, for the controller (each optional).
    std::function<bool()> shouldClose;       // the close control; false keeps the window
    std::function<void()> didMiniaturize;    // minimised
    std::function<void()> didDeminiaturize;  // restored
    std::function<void()> didResize;
    std::function<void()> didChangeScreen;
    std::function<void(QEvent*)> cursorUpdate;

    static int filteredModifiers(Qt::KeyboardModifiers m);
    // Command+Q and Command+comma: the application's, not the mode-change hot key.
    static bool isReservedApplicationKey(int key, int modifiers);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool postKey(QKeyEvent* event, bool down);
    bool minimized_ = false;
    bool screenWatched_ = false;
};
