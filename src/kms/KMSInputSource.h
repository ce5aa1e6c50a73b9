// Where the pointer engine's input comes from, and how it takes the desktop's pointer and keys
// away while they are on the phone. The running program uses the X11 one
// (KMSX11InputSource); tests drive the engine through a fake.
//
// Event types keep the engine's numbering (the bit numbers of its event mask): 1 left button
// down, 2 left up, 3 right down, 4 right up, 5 moved, 6 left dragged, 7 right dragged, 10 key
// down, 11 key up, 22 wheel, 25 other button down, 26 other up, 27 other dragged.
#pragma once

#include <QMetaType>
#include <QPointF>
#include <QString>
#include <functional>
#include <memory>

struct KMSInputEvent {
    enum Type : int {
        None = 0,
        LeftMouseDown = 1,
        LeftMouseUp = 2,
        RightMouseDown = 3,
        RightMouseUp = 4,
        MouseMoved = 5,
        LeftMouseDragged = 6,
        RightMouseDragged = 7,
        KeyDown = 10,
        KeyUp = 11,
        ScrollWheel = 22,
        OtherMouseDown = 25,
        OtherMouseUp = 26,
        OtherMouseDragged = 27,
    };
    Type type = None;
    QPointF location;     // the desktop pointer after the event, global top-left coordinates
    QPointF delta;        // raw relative motion (moves and drags; 0 for buttons)
    int scrollDelta = 0;  // wheel: above 0 up, below 0 down
    quint32 keycode = 0;  // keys: the X keycode
    // Keys while captured: the key's unshifted keysym and the modifiers held with it, as the
    // hot-key store's mask (ShortCutKeys.h); 0 where the source cannot tell.
    quint32 keysym = 0;
    quint32 modifiers = 0;
    quint64 captureEpoch = 0;  // the source's capture count when the event was read

    bool isMouse() const { return type != None && type != KeyDown && type != KeyUp; }
    bool isKey() const { return type == KeyDown || type == KeyUp; }
    bool isMove() const {
        return type == MouseMoved || type == LeftMouseDragged || type == RightMouseDragged ||
               type == OtherMouseDragged;
    }
};
Q_DECLARE_METATYPE(KMSInputEvent)

// Receives the source's events on the main thread.
class KMSInputSink {
public:
    virtual ~KMSInputSink() = default;
    virtual void inputSourceDidReceiveEvent(const KMSInputEvent& event) = 0;
    // The source cannot go on (the X connection broke, a capture was refused to the end).
    virtual void inputSourceDidFail(const QString& why) = 0;
};

class KMSInputSource {
public:
    virtual ~KMSInputSource() = default;
    // Starts delivering events to `sink` on the main thread. False, with `error` set, when it
    // cannot: it then delivers nothing and holds nothing.
    virtual bool start(KMSInputSink* sink, QString* error) = 0;
    // Releases what `capture` took, shows the cursor and ends the delivery; nothing reaches the
    // sink afterwards.
    virtual void stop() = 0;
    // The pointer went to the phone: take the pointer and the keyboard from the desktop, hide the
    // cursor and hold the real pointer at `pin` while deltas keep coming.
    virtual void capture(QPointF pin) = 0;
    // The pointer came back: give pointer and keyboard back, put the pointer at `location` and
    // show the cursor.
    virtual void release(QPointF location) = 0;
    // The desktop pointer's current location.
    virtual QPointF pointerLocation() const = 0;
};

using KMSInputSourceFactory = std::function<std::unique_ptr<KMSInputSource>()>;
