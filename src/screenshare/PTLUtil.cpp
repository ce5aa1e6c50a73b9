#include "screenshare/PTLUtil.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <cmath>

#include "foundation/NotificationCenter.h"
#include "foundation/VynDeskLogger.h"
#include "screenshare/PTLClock.h"
#include "screenshare/PTLServices.h"

namespace {

// The user defaults when the application gave none: the application's settings file.
class SettingsDefaults : public MCUserDefaults {
public:
    QVariant value(const QString& key) const override { return settings_.value(key); }
    void setValue(const QString& key, const QVariant& value) override { settings_.setValue(key, value); }
    void remove(const QString& key) override { settings_.remove(key); }

private:
    mutable QSettings settings_{QStringLiteral("TorvaneVyn"), QStringLiteral("TorvaneVyn")};
};

const QString kFrameKey = QStringLiteral("VynWindowFrame");
const QString kFrameX = QStringLiteral("VynWindowFrameX");
const QString kFrameY = QStringLiteral("VynWindowFrameY");
const QString kFrameW = QStringLiteral("VynWindowFrameW");
const QString kFrameH = QStringLiteral("VynWindowFrameH");

}  // namespace

PTLUtil& PTLUtil::sharedInstance() {
    // Created once, under the runtime's own lock for static initialisation.
    static PTLUtil* instance = new PTLUtil();
    return *instance;
}

PTLUtil::PTLUtil() {
    resetForTesting();
}

void PTLUtil::resetForTesting() {
    videoDecodeMode_ = kVideoDecodeModeUnset;
    disableScreenResult_ = kGeneralError;
    assertionID_ = 0;
    shouldReInitService_ = isMinimized_ = isEnteringFullScreen_ = shouldConnectAgain_ = false;
    startAppStartIndication_ = isVynShowing_ = false;
    connectionStatus_ = 0;
    lastConnectedDevice_.clear();
    {
        std::lock_guard lock(frameMutex_);
        windowFrame_ = QRectF();
    }
    isWindowFrameSaved_ = isFrameSaved();
    if (isWindowFrameSaved_) {
        loadFrameFromStorage();
    }
}

void PTLUtil::setDefaults(MCUserDefaults* defaults) {
    defaults_ = defaults;
}
void PTLUtil::setClock(PTLClock* clock) {
    clock_ = clock;
}
void PTLUtil::setNow(std::function<QDateTime()> now) {
    now_ = std::move(now);
}
void PTLUtil::setMainController(PTLMainControllerServices* mainController) {
    mainController_ = mainController;
}
void PTLUtil::setWindow(std::function<PTLWindowServices*()> window) {
    window_ = std::move(window);
}
void PTLUtil::setScreenSaverService(const QString& service, const QString& path) {
    screenSaverService_ = service;
    screenSaverPath_ = path;
}

MCUserDefaults& PTLUtil::defaults() const {
    static SettingsDefaults fallback;
    return defaults_ ? *defaults_ : fallback;
}

QDateTime PTLUtil::now() const {
    return now_ ? now_() : QDateTime::currentDateTimeUtc();
}

// ---- Frame store ----

bool PTLUtil::isFrameSaved() const {
    return defaults().value(kFrameKey).isValid() && defaults().value(kFrameW).toFloat() != 0.0f;
}

void PTLUtil::saveWindowFrame(const QRectF& frame) {
    std::lock_guard lock(frameMutex_);
    windowFrame_ = frame;
}

QRectF PTLUtil::getSavedWindowFrame() const {
    std::lock_guard lock(frameMutex_);
    return windowFrame_;
}

void PTLUtil::saveFrameOnStorage() {
    const QRectF f = getSavedWindowFrame();
    defaults().setValue(kFrameKey, true);
    defaults().setValue(kFrameX, float(f.x()));
    defaults().setValue(kFrameY, float(f.y()));
    defaults().setValue(kFrameW, float(f.width()));
    defaults().setValue(kFrameH, float(f.height()));
}

void PTLUtil::loadFrameFromStorage() {
    saveWindowFrame(QRectF(defaults().value(kFrameX).toFloat(), defaults().value(kFrameY).toFloat(),
                           defaults().value(kFrameW).toFloat(), defaults().value(kFrameH).toFloat()));
}

// ---- Display-sleep assertion ----

bool PTLUtil::isUserDisableScreen() {
    const QString key = QStringLiteral("RegisterDisableScreenSaver");
    const QVariant v = defaults().value(key);
    if (!v.isValid()) {
        defaults().setValue(key, false);
        return false;
    }
    return v.toBool();
}

void PTLUtil::disableScreenSaver() {
    if (!isUserDisableScreen()) {
        VYN_LOG("Keeping the display awake is off in the settings");
        return;
    }
    if (!isVynShowing_) {
        return;
    }
    if (disableScreenResult_ == 0) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(screenSaverService_, screenSaverPath_,
                                                       QStringLiteral("org.freedesktop.ScreenSaver"),
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("Torvane Vyn") << QStringLiteral("Phone screen mirroring");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        assertionID_ = reply.arguments().first().toUInt();
        disableScreenResult_ = 0;
        VYN_LOG("Display sleep inhibited (%u)", assertionID_);
    } else {
        disableScreenResult_ = kGeneralError;
        VYN_LOG("Display sleep inhibition failed: %s", qPrintable(reply.errorMessage()));
    }
}

void PTLUtil::enableScreenSaver() {
    if (disableScreenResult_ != 0) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(screenSaverService_, screenSaverPath_,
                                                       QStringLiteral("org.freedesktop.ScreenSaver"),
                                                       QStringLiteral("UnInhibit"));
    call << assertionID_;
    QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    disableScreenResult_ = kGeneralError;
}

// ---- Update-check interval ----

bool PTLUtil::getDateDifference() {
    const QString key = QStringLiteral("UPDATE_CHECK_TIMER");
    const QDateTime current = now();
    const QDateTime stored = defaults().value(key).toDateTime();
    if (!stored.isValid()) {
        VYN_LOG("[UpdateApp State] No data for previous checking update time");
        defaults().setValue(key, current);
        return true;
    }
    const double hours = double(stored.msecsTo(current)) / 1000.0 / 3600.0;
    VYN_LOG("[UpdateApp State] %.2lf Hours is running during last update.", hours);
    if (hours > 24) {
        defaults().setValue(key, current);
        VYN_LOG("[UpdateApp State] Checking for Update passing 24 Hour, so time upodated %s",
                qPrintable(current.toString(Qt::ISODate)));
        return true;
    }
    VYN_LOG("[UpdateApp State] Checking for Update is not passing 24 Hour %s",
            qPrintable(stored.toString(Qt::ISODate)));
    return false;
}

// ---- Opening the application window ----

void PTLUtil::openMenuContent() {
    PTLClock& clock = clock_ ? *clock_ : PTLClock::system();
    if (mainController_) {
        mainController_->setThreadOpen(true);
    }
    const double elapsed = clock.now() - (mainController_ ? mainController_->startCloseTime() : 0.0);
    const double wait = elapsed < kReopenWaitSeconds ? std::trunc(kReopenWaitSeconds - elapsed) : 0.0;
    clock.schedule(wait, false, [this] {
        NotificationCenter::defaultCenter().post(
            QStringLiteral("dockerIconActionStatus"), {},
            QVariantMap{{QStringLiteral("usbStatus"), 1}, {QStringLiteral("actionStatus"), 1}});
        defaults().setValue(QStringLiteral("IS_DOCK_VIEW_HIDE"), 0);
        PTLWindowServices* w = window_ ? window_() : nullptr;
        if (w) {
            w->showWindow();
        }
        if (mainController_) {
            mainController_->activateApplication();
        }
        const int state = w ? w->state() : PTLWindowStateDisconnected;
        const int mode = mainController_ ? mainController_->mainState() : 0;
        if (state == PTLWindowStateSourceWorking || (state == PTLWindowStateDisconnected && mode == 0)) {
            NotificationCenter::defaultCenter().post(QStringLiteral("ENABLE_PTL"));
        }
        if (mainController_) {
            mainController_->setThreadOpen(false);
        }
    });
}

// ---- Video decode mode ----

void PTLUtil::changeModeToOpenGL() {
    if (videoDecodeMode_ == 1) {
        return;
    }
    videoDecodeMode_ = 1;
    NotificationCenter::defaultCenter().post(QStringLiteral("UpdateVideoDecodeMode"), std::any(1));
}

// ---- Geometry ----

QRectF PTLUtil::findCurrentScreenFrameWithPoint(QPointF point) {
    const auto screens = QGuiApplication::screens();
    if (screens.isEmpty()) {
        return {};
    }
    for (QScreen* s : screens) {
        if (QRectF(s->geometry()).contains(point)) {
            return s->availableGeometry();
        }
    }
    return screens.last()->availableGeometry();
}

double PTLUtil::findRadianFromAngle(double degrees) {
    return degrees * 3.141592653589793 / 180.0;
}

QPointF PTLUtil::findDeltaPointWithPreviousePointNewPoint(QPointF previous, QPointF next) {
    return next - previous;
}

QRectF PTLUtil::findFrameForContentView(QRectF windowFrame, QRectF visibleFrame, float ratio, bool rotated,
                                        float margin) {
    auto nearest = [](double v) { return std::round(v); };  // halves away from zero
    float L = float(std::max(windowFrame.width(), windowFrame.height()));
    const double vh = visibleFrame.height();
    double width;
    double height;
    if (ratio < 1) {
        if (nearest(L * ratio) >= vh)
            L = float(vh / ratio);
        width = nearest(ratio * L);
        height = nearest(L - margin);
    } else {
        if (nearest(L / ratio) >= vh)
            L = float(vh * ratio);
        width = nearest(L - margin);
        height = nearest(L / ratio);
    }
    const double W = windowFrame.width();
    const double H = windowFrame.height();
    const double x = rotated ? std::floor(W / 2 + height / 2) : std::floor(W / 2 - width / 2);
    const double y = rotated ? std::floor(H / 2 - width / 2) : std::floor(H / 2 - height / 2);
    return QRectF(x, y, width, height);
}
