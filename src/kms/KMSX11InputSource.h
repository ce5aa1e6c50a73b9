// The pointer engine's input on an X11 desktop: the X11 input backend's raw events turned into
// the engine's events and queued to the main thread, and its grab, pin and cursor hiding as the
// engine's capture and release.
//
// Threads: created, started, stopped and destroyed on the main thread; the backend's thread only
// queues events here.
#pragma once

#include <QObject>

#include "kms/KMSInputSource.h"
#include "platform/x11input/X11InputBackend.h"

class KMSX11InputSource : public KMSInputSource {
public:
    KMSX11InputSource();
    ~KMSX11InputSource() override;

    bool start(KMSInputSink* sink, QString* error) override;
    void stop() override;
    void capture(QPointF pin) override;
    void release(QPointF location) override;
    QPointF pointerLocation() const override;

    // The engine's event for one raw event; None for what the engine does not take.
    static KMSInputEvent eventOf(const X11RawInput& raw);

private:
    X11InputBackend backend_;
    // Lives on the main thread; queued events go through it and die with it.
    std::unique_ptr<QObject> receiver_;
    KMSInputSink* sink_ = nullptr;
};
