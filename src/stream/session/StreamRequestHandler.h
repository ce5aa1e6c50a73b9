// What the phone-screen window and the session ask of a running stream, arriving on the stream
// bus: screen captures ("CaptureSCR_Req"), the view mode ("UpdateVideoDecodeMode"), the window's
// rotation ("WindowRotation_Notification") and the RTSP PLAY, PAUSE and TEARDOWN requests of a
// Wi-Fi Display session ("SendRTSP_PLAY_Req", "SendRTSP_PAUSE_Req", "SendRTSP_TEARDOWN_Req",
// answered with "SendRTSP_PLAY_Rsp", "SendRTSP_PAUSE_Rsp", "SendRTSP_TEARDOWN_Rsp" carrying
// an `Rtsp_Status` of 0, -2 or -4). A PLAY while playing (or right after a session start) and a
// PAUSE while pausing or paused are logged and not answered.
//
// Threads: handlers run on the poster's thread; a request blocks it up to 1 s for the phone's
// answer. currentStreamingStatus is atomic.
#pragma once

#include <atomic>
#include <functional>

#include "stream/StreamNotificationNames.h"

class PTLViewController;
class StreamMediaSession;
class VideoFramePresenter;

class StreamRequestHandler {
public:
    // currentStreamingStatus values.
    enum StreamingStatus : int {
        kPlayRequested = 0,  // also the value at creation
        kPlaying = 1,
        kPauseRequested = 2,
        kPaused = 3,
        kTeardownRequested = 4,
        kTornDown = 5,
    };

    // What the requests act on (the stream's controller, media session and presenter) and the
    // window's state a capture asks for.
    struct RequestTargets {
        PTLViewController* controller = nullptr;  // Wi-Fi Display sessions
        StreamMediaSession* media = nullptr;
        VideoFramePresenter* presenter = nullptr;
        // `LoomWireMainController::ptlPowerMode`: 2 for the framed stream.
        std::function<int()> protocolKind = [] { return 1; };
        // `PTLWindowController::isVerticalDisplay`.
        std::function<bool()> isVerticalDisplay = [] { return true; };
    };

    explicit StreamRequestHandler(RequestTargets targets);
    ~StreamRequestHandler();
    StreamRequestHandler(const StreamRequestHandler&) = delete;
    StreamRequestHandler& operator=(const StreamRequestHandler&) = delete;

    int currentStreamingStatus() const { return status_; }
    int currentRotation() const { return rotation_; }

    void play();
    void pause();
    void teardown();

private:
    bool threadsRunning() const;
    void answer(const QString& name, int status);
    void capture();
    void setRotation(int rotation);

    RequestTargets targets_;
    std::atomic<int> status_{kPlayRequested};
    std::atomic<int> rotation_{1};
    NotificationObserverSet observers_;
};
