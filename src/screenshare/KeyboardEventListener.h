// The optional keyboard listener of a session. The session creates one at start and releases
// it at stop without starting it or becoming its delegate, so no key grab is ever installed
// during a session. Started, it reports started at once and observes nothing: taking keys away
// from the desktop would need an active X11 grab, which nothing asks for.
//
// Threads: main thread only.
#pragma once

#include "foundation/MTOperator.h"

class KeyboardEventListenerDelegate {
public:
    virtual ~KeyboardEventListenerDelegate() = default;
    virtual void keyboardEventListenerKeyDownForKeyWithScanCode(int /*scanCode*/) {}
    virtual void keyboardEventListenerKeyUpForKeyWithScanCode(int /*scanCode*/) {}
};

class KeyboardEventListener : public MTOperator {
    Q_OBJECT
public:
    KeyboardEventListener() = default;
    QString className() const override { return QStringLiteral("KeyboardEventListener"); }
    void setDelegate(KeyboardEventListenerDelegate* delegate) { delegate_ = delegate; }
    KeyboardEventListenerDelegate* delegate() const { return delegate_; }
    bool installsGrab() const { return false; }

protected:
    void exeStart() override { didStart(); }

private:
    KeyboardEventListenerDelegate* delegate_ = nullptr;
};
