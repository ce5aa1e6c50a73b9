#include "kms/KMSX11InputSource.h"

#include "foundation/ShortCutKeys.h"

KMSX11InputSource::KMSX11InputSource() = default;

KMSX11InputSource::~KMSX11InputSource() {
    stop();
}

KMSInputEvent KMSX11InputSource::eventOf(const X11RawInput& raw) {
    using T = KMSInputEvent::Type;
    KMSInputEvent e;
    e.location = QPointF(raw.rootX, raw.rootY);
    e.captureEpoch = raw.epoch;
    switch (raw.kind) {
        case X11RawInput::Move:
            e.delta = QPointF(raw.dx, raw.dy);
            e.type = (raw.buttons & (1u << 1))   ? T::LeftMouseDragged
                     : (raw.buttons & (1u << 3)) ? T::RightMouseDragged
                     : (raw.buttons & (1u << 2)) ? T::OtherMouseDragged
                                                 : T::MouseMoved;
            break;
        case X11RawInput::ButtonDown:
        case X11RawInput::ButtonUp: {
            const bool down = raw.kind == X11RawInput::ButtonDown;
            switch (raw.detail) {
                case 1:
                    e.type = down ? T::LeftMouseDown : T::LeftMouseUp;
                    break;
                case 2:
                    e.type = down ? T::OtherMouseDown : T::OtherMouseUp;
                    break;
                case 3:
                    e.type = down ? T::RightMouseDown : T::RightMouseUp;
                    break;
                case 4:  // the wheel turns as a press and a release of buttons 4 (up) and 5 (down)
                case 5:
                    if (down) {
                        e.type = T::ScrollWheel;
                        e.scrollDelta = raw.detail == 4 ? 1 : -1;
                    }
                    break;
                default:
                    break;
            }
            break;
        }
        case X11RawInput::KeyDown:
        case X11RawInput::KeyUp:
            e.type = raw.kind == X11RawInput::KeyDown ? T::KeyDown : T::KeyUp;
            e.keycode = quint32(raw.detail);
            e.keysym = raw.keysym;
            e.modifiers = ((raw.modifiers & X11RawInput::Shift) ? ShortCutKeys::kShiftMask : 0u) |
                          ((raw.modifiers & X11RawInput::Control) ? ShortCutKeys::kControlMask : 0u) |
                          ((raw.modifiers & X11RawInput::Alt) ? ShortCutKeys::kOptionMask : 0u) |
                          ((raw.modifiers & X11RawInput::Super) ? ShortCutKeys::kCommandMask : 0u);
            break;
    }
    return e;
}

bool KMSX11InputSource::start(KMSInputSink* sink, QString* error) {
    sink_ = sink;
    receiver_ = std::make_unique<QObject>();
    // stop() joins the backend's thread before the receiver goes, so the thread never sees it
    // half destroyed.
    QObject* receiver = receiver_.get();
    auto onEvent = [this, receiver](const X11RawInput& raw) {
        const KMSInputEvent event = eventOf(raw);
        if (event.type == KMSInputEvent::None) {
            return;
        }
        // Queued without waiting; the receiver is gone (and the call dropped) once stopped.
        QMetaObject::invokeMethod(
            receiver,
            [this, event] {
                if (sink_) {
                    sink_->inputSourceDidReceiveEvent(event);
                }
            },
            Qt::QueuedConnection);
    };
    auto onFailure = [this, receiver](const std::string& why) {
        const QString text = QString::fromStdString(why);
        QMetaObject::invokeMethod(
            receiver,
            [this, text] {
                if (sink_) {
                    sink_->inputSourceDidFail(text);
                }
            },
            Qt::QueuedConnection);
    };
    // The backend's watchdog: answered from the main thread, so a main thread that stalls while
    // the pointer is on the phone leaves the answer out and the desktop gets its input back.
    backend_.setOwnerCheck([this, receiver](uint64_t n) {
        QMetaObject::invokeMethod(
            receiver, [this, n] { backend_.ownerAnswered(n); }, Qt::QueuedConnection);
    });
    std::string why;
    if (!backend_.start(onEvent, onFailure, &why)) {
        if (error) {
            *error = QString::fromStdString(why);
        }
        sink_ = nullptr;
        receiver_.reset();
        return false;
    }
    return true;
}

void KMSX11InputSource::stop() {
    backend_.stop();
    sink_ = nullptr;
    receiver_.reset();
}

void KMSX11InputSource::capture(QPointF) {
    // The backend holds the pointer where a move in any direction can be read.
    backend_.capture();
}

void KMSX11InputSource::release(QPointF location) {
    backend_.release(int(location.x()), int(location.y()));
}

QPointF KMSX11InputSource::pointerLocation() const {
    int x = 0, y = 0;
    backend_.pointer(&x, &y);
    return QPointF(x, y);
}
