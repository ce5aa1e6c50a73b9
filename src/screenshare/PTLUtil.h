// The session utility shared by the connection, main-channel, window and decoding code: the
// start window's saved frame, the display-sleep inhibition while the mirror shows, the 24-hour
// update-check interval, the video decode mode, the session flags, the sequence that opens the
// application window, and small geometry helpers. One instance per process.
//
// The display-sleep assertion is an `org.freedesktop.ScreenSaver` Inhibit on the session bus;
// without the service the request fails and is tried again the next time.
//
// Threads: `sharedInstance` and the frame from any thread; everything else on the main thread.
#pragma once

#include <QDateTime>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>

#include "mainchannel/MCServices.h"

class PTLClock;
class PTLMainControllerServices;
class PTLWindowServices;

class PTLUtil : public MCSessionServices {
public:
    // What `disableScreenResult` holds when no assertion is held (the general error code).
    static constexpr int kGeneralError = int(0xe00002bc);
    static constexpr int kVideoDecodeModeUnset = 100;
    static constexpr double kReopenWaitSeconds = 6.5;

    static PTLUtil& sharedInstance();

    // Composition (and tests): where the defaults, the clock, the current time and the
    // application's main controller and window are. Null members keep the built-in ones.
    void setDefaults(MCUserDefaults* defaults);
    void setClock(PTLClock* clock);
    void setNow(std::function<QDateTime()> now);
    void setMainController(PTLMainControllerServices* mainController);
    void setWindow(std::function<PTLWindowServices*()> window);
    // The ScreenSaver service's bus name (tests point it at a fake).
    void setScreenSaverService(const QString& service, const QString& path);

    // Window frame store.
    bool isFrameSaved() const;
    void saveWindowFrame(const QRectF& frame);
    QRectF getSavedWindowFrame() const;
    void saveFrameOnStorage();
    void loadFrameFromStorage();
    QRectF windowFrame() const { return getSavedWindowFrame(); }
    void setWindowFrame(const QRectF& frame) { saveWindowFrame(frame); }
    bool isWindowFrameSaved() const { return isWindowFrameSaved_; }
    void setIsWindowFrameSaved(bool v) { isWindowFrameSaved_ = v; }

    // Display-sleep assertion.
    bool isUserDisableScreen();
    void disableScreenSaver();
    void enableScreenSaver();
    int disableScreenResult() const { return disableScreenResult_; }
    quint32 assertionID() const { return assertionID_; }

    // Update-check interval.
    bool getDateDifference();

    // Opening the application window: waits until 6.5 s have passed since the phone-screen
    // window closed (a timer), then shows the window.
    void openMenuContent();

    // Video decode mode.
    void changeModeToOpenGL();
    int videoDecodeMode() const { return videoDecodeMode_; }
    void setVideoDecodeMode(int mode) { videoDecodeMode_ = mode; }

    // Session flags (MCSessionServices for the main channel). The connection status and the
    // app-start flag are read by the connectivity operator on the connection library's threads.
    int connectionStatus() const { return connectionStatus_; }
    void setConnectionStatus(int v) override { connectionStatus_ = v; }
    bool shouldReInitService() const { return shouldReInitService_; }
    void setShouldReInitService(bool v) override { shouldReInitService_ = v; }
    bool shouldConnectAgain() const override { return shouldConnectAgain_; }
    void setShouldConnectAgain(bool v) override { shouldConnectAgain_ = v; }
    bool startAppStartIndication() const { return startAppStartIndication_; }
    void setStartAppStartIndication(bool v) { startAppStartIndication_ = v; }
    QString lastConnectedDevice() const { return lastConnectedDevice_; }
    void setLastConnectedDevice(const QString& v) { lastConnectedDevice_ = v; }
    bool isMinimized() const { return isMinimized_; }
    void setIsMinimized(bool v) { isMinimized_ = v; }
    bool isEnteringFullScreen() const { return isEnteringFullScreen_; }
    void setIsEnteringFullScreen(bool v) { isEnteringFullScreen_ = v; }
    bool isVynShowing() const { return isVynShowing_; }
    void setIsVynShowing(bool v) { isVynShowing_ = v; }

    // Geometry helpers.
    static QRectF findCurrentScreenFrameWithPoint(QPointF point);
    static double findRadianFromAngle(double degrees);
    static QPointF findDeltaPointWithPreviousePointNewPoint(QPointF previous, QPointF next);
    // The content frame fitted into a window of `windowFrame` on a screen whose visible frame is
    // `visibleFrame`.
    static QRectF findFrameForContentView(QRectF windowFrame, QRectF visibleFrame, float ratio, bool rotated,
                                          float margin);

    // Back to the state at creation (tests).
    void resetForTesting();

private:
    PTLUtil();
    MCUserDefaults& defaults() const;
    QDateTime now() const;

    mutable std::mutex frameMutex_;
    QRectF windowFrame_;
    bool isWindowFrameSaved_ = false;
    int videoDecodeMode_ = kVideoDecodeModeUnset;
    int disableScreenResult_ = kGeneralError;
    quint32 assertionID_ = 0;
    bool shouldReInitService_ = false;
    bool isMinimized_ = false;
    bool isEnteringFullScreen_ = false;
    bool shouldConnectAgain_ = false;
    std::atomic<bool> startAppStartIndication_{false};
    bool isVynShowing_ = false;
    std::atomic<int> connectionStatus_{0};
    QString lastConnectedDevice_;

    MCUserDefaults* defaults_ = nullptr;
    PTLClock* clock_ = nullptr;
    std::function<QDateTime()> now_;
    PTLMainControllerServices* mainController_ = nullptr;
    std::function<PTLWindowServices*()> window_;
    QString screenSaverService_ = QStringLiteral("org.freedesktop.ScreenSaver");
    QString screenSaverPath_ = QStringLiteral("/org/freedesktop/ScreenSaver");
};
