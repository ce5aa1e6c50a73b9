// Grabs seen from another X client than the application. Apart from the tests so that Xlib's
// macros stay out of them.
#pragma once

// Whether another client can take the pointer and the keyboard now; it lets go at once.
bool anotherClientCanGrab();

// Whether the X server shows the window (it is mapped and so are its ancestors).
bool isViewable(unsigned long window);

// Another program holding the pointer, from construction to destruction.
class X11GrabHolder {
public:
    X11GrabHolder();
    ~X11GrabHolder();
    X11GrabHolder(const X11GrabHolder&) = delete;
    X11GrabHolder& operator=(const X11GrabHolder&) = delete;
    bool holds() const { return holds_; }

private:
    void* display_ = nullptr;
    bool holds_ = false;
};

// Another program holding the keyboard, from construction to destruction.
class X11KeyboardGrabHolder {
public:
    X11KeyboardGrabHolder();
    ~X11KeyboardGrabHolder();
    X11KeyboardGrabHolder(const X11KeyboardGrabHolder&) = delete;
    X11KeyboardGrabHolder& operator=(const X11KeyboardGrabHolder&) = delete;
    bool holds() const { return holds_; }

private:
    void* display_ = nullptr;
    bool holds_ = false;
};
