// Recording doubles of the session's seams: the device event channel, the window, the main
// controller, the file module, the connection record and both input senders. Each records what
// it was asked as short lines, so a test compares whole sequences.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <map>
#include <memory>
#include <ostream>
#include <set>

#include "foundation/StreamConnectionInfo.h"
#include "mainchannel/MCServices.h"
#include "screenshare/PTLController.h"
#include "screenshare/PTLInputChannels.h"
#include "screenshare/PTLServices.h"
#include "stream/TLRTSPClientOperator.h"
#include "support/ForwardGate.h"
#include "support/TestSupport.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace sstest {

inline QCoreApplication* app() {
    return ensureTestApp();
}
using ::waitUntil;

inline QString pointLine(const char* what, int x, int y) {
    return QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(what)).arg(x).arg(y);
}

struct FakeIDC : PTLDeviceEventOperations {
    QStringList sent;
    QSizeF size;
    bool supportsFolders = false;
    void sendScreenShareMessage() override { sent << "enable-request"; }
    void sendStateChange(const QString& s) override { sent << "state " + s; }
    void deviceScreenOn() override { sent << "screen-on"; }
    void setIsEnableKeyEvent(bool on) override { sent << QStringLiteral("keys %1").arg(on); }
    void sendKeyDown(quint64 c) override { sent << QStringLiteral("key-down %1").arg(c); }
    void sendKeyUp(quint64 c) override { sent << QStringLiteral("key-up %1").arg(c); }
    void sendWheelEvent(const QString& t, int x, int y) override {
        sent << QStringLiteral("wheel %1 %2 %3").arg(t).arg(x).arg(y);
    }
    void checkDeviceSupportTransferFolder() override { sent << "folder-check"; }
    bool isDeviceSupportTransferFolder() const override { return supportsFolders; }
    void sendLockKeyStateMessage(const QString& n, const QString& c, const QString& s) override {
        sent << QStringLiteral("lock %1 %2 %3").arg(n, c, s);
    }
    void sendRemoveBlackScreenRequest(const QString& t) override { sent << "remove-black " + t; }
    void sendFileShareFinishMessageWithInfo(const QString& t) override { sent << "finish " + t; }
    void sendFileShareWithFiles(const QList<PTLSharedFile>& f) override {
        sent << QStringLiteral("share %1").arg(f.size());
    }
    void sendDragDropMessage() override { sent << "drag-drop"; }
    void sendResumeRequest() override { sent << "resume"; }
    void sendOpenFileTransferHistoryMessage() override { sent << "history"; }
    void sendOpenFileTransferBrowserActionMessage() override { sent << "browser"; }
    QSizeF resolution() const override { return size; }
    int count(const QString& line) const { return int(sent.count(line)); }
};

// The device event channel as an operator: up at once, or when the test says so.
class FakeIDCOperator : public MTOperator {
public:
    bool upAtStart = true;
    void reportStarted() { didStart(); }
    void fail(const Error& e) { stopWithError(e); }

protected:
    void exeStart() override {
        if (upAtStart)
            didStart();
    }
};

struct FakeWindow : PTLWindowServices {
    std::vector<int> states;
    QStringList calls;
    bool visible = false;
    bool sideBySide = false;
    int rotation = 0;
    int clientsCreated = 0;
    std::function<void(const std::shared_ptr<PTLClientOperator>&)> onClient;
    int state() const override { return states.empty() ? 0 : states.back(); }
    void setState(int s) override { states.push_back(s); }
    bool isWindowVisible() const override { return visible; }
    void showWindowWithReposition() override {
        visible = true;
        calls << "show";
    }
    void showWindow() override { calls << "showWindow"; }
    void orderOut() override { calls << "orderOut"; }
    bool sideBySideEnable() const override { return sideBySide; }
    void setSideBySideEnable(bool on) override {
        sideBySide = on;
        calls << QStringLiteral("sideBySide %1").arg(on);
    }
    void setSourceWorkingSate(int s) override { calls << QStringLiteral("sourceWorking %1").arg(s); }
    void ptlWindowCloseFromUser() override { calls << "closeFromUser"; }
    int currentRotateDegree() const override { return rotation; }
    void showPauseView() override { calls << "pause"; }
    void hidePauseView() override { calls << "unpause"; }
    void setDragStart(bool on) override { calls << QStringLiteral("dragStart %1").arg(on); }
    void didCreateStreamClient(const std::shared_ptr<PTLClientOperator>& c) override {
        ++clientsCreated;
        if (onClient)
            onClient(c);
    }
};

struct FakeMainController : PTLMainControllerServices {
    QStringList calls;
    int mode = 1;
    bool listFound = false;
    int usbStatus = 1;
    bool active = true;
    PTLKeyWindow key = PTLKeyWindow::PhoneScreen;
    bool ctrlHeld = false, cmdHeld = false, caps = false;
    bool fullScreen = false;
    double closeTime = 0;
    bool threadIsOpen = false;
    int mainState() const override { return mode; }
    void setMainState(int m) override {
        mode = m;
        calls << QStringLiteral("mainState %1").arg(m);
    }
    void setIsTransferor(bool on) override { calls << QStringLiteral("transferor %1").arg(on); }
    bool fileListFound() const override { return listFound; }
    void setFileListFound(bool on) override { listFound = on; }
    void setTransferingFileDownload(bool on) override {
        calls << QStringLiteral("transferingDownload %1").arg(on);
    }
    void setIsPressedCtrl(bool on) override { calls << QStringLiteral("ctrl %1").arg(on); }
    void setIsPressedCmnd(bool on) override { calls << QStringLiteral("cmnd %1").arg(on); }
    void didUseFunctionWithType(const QString& t) override { calls << "use " + t; }
    void shouldSendClipboardWithText(const QString&) override { calls << "clip-text"; }
    void shouldSendClipboardWithHtmlText(const QString&) override { calls << "clip-html"; }
    void shouldSendClipboardWithFile(const QList<QUrl>& u) override {
        calls << QStringLiteral("clip-files %1").arg(u.size());
    }
    int usbConnectedStatus() const override { return usbStatus; }
    bool threadOpen() const override { return threadIsOpen; }
    void setThreadOpen(bool on) override {
        threadIsOpen = on;
        calls << QStringLiteral("threadOpen %1").arg(on);
    }
    double startCloseTime() const override { return closeTime; }
    bool isApplicationActive() const override { return active; }
    void activateApplication() override { calls << "activate"; }
    PTLKeyWindow keyWindow() const override { return key; }
    bool isControlHeld() const override { return ctrlHeld; }
    bool isCommandHeld() const override { return cmdHeld; }
    bool isCapsLockOn() const override { return caps; }
    bool isFullScreenVisible() const override { return fullScreen; }
    void leaveFullScreenThen(std::function<void()> then) override {
        calls << "leaveFullScreen";
        then();
    }
    void playMedia(const QUrl& u) override { calls << "play " + u.toString(); }
    void showAlert(const QString& title, const QString& text) override {
        calls << "alert " + title + " | " + text;
    }
};

struct FakeDefaults : MCUserDefaults {
    QVariantMap values;
    QVariant value(const QString& k) const override { return values.value(k); }
    void setValue(const QString& k, const QVariant& v) override { values.insert(k, v); }
    void remove(const QString& k) override { values.remove(k); }
};

// One record for both views; phone ports map to where the simulated phone listens.
struct FakeRecord : MCConnectionRecord, StreamConnectionInfo {
    QVariantMap values;
    std::map<int, int> ports;  // phone port → local port
    LoomWireConnectionType type = LoomWireConnectionTypeWifi;
    // As over USB: the forwards wait for the daemon, and those of the `gated` ports wait for the
    // test to open the gate.
    bool waits = false;
    std::set<int> gated;
    tvtest::ForwardGate gate;
    LoomWireConnectionType connectionType() const override { return type; }
    QVariant value(const QString& f) const override { return values.value(f); }
    void setValue(const QString& f, const QVariant& v) override { values.insert(f, v); }
    bool forwardsWaitForDaemon() const override { return waits; }
    ServiceInfo connectionInfoForPort(int port) override {
        if (gated.count(port) != 0) {
            gate.pass();
        }
        auto it = ports.find(port);
        return {QStringLiteral("127.0.0.1"), it == ports.end() ? port : it->second};
    }
    ServiceInfo listeningInfoForPort(int port) override { return {QStringLiteral("127.0.0.1"), port}; }
    ServiceInfo bidirectionalUdpListeningInfoForPort(int port, int) override {
        return {QStringLiteral("127.0.0.1"), port};
    }
    int widthRes() const override { return 1080; }
    int heightRes() const override { return 2220; }
};

// Recording input senders, sharing one log so the order across channels shows.
struct RecUIBC : PTLUIBCInput {
    QStringList* log;
    explicit RecUIBC(QStringList* l) : log(l) {}
    void sendMouseMoveToXY(int x, int y) override { *log << pointLine("uibc-move", x, y); }
    void sendMouseDownInXY(int x, int y) override { *log << pointLine("uibc-down", x, y); }
    void sendMouseUpInXY(int x, int y) override { *log << pointLine("uibc-up", x, y); }
    void sendMouseRightDownInXY(int x, int y) override { *log << pointLine("uibc-rdown", x, y); }
    void sendMouseRightUpInXY(int x, int y) override { *log << pointLine("uibc-rup", x, y); }
    void sendMenuButtonDown() override { *log << "uibc-menu-down"; }
    void sendMenuButtonUp() override { *log << "uibc-menu-up"; }
    void sendHomeButtonDown() override { *log << "uibc-home-down"; }
    void sendHomeButtonUp() override { *log << "uibc-home-up"; }
    void sendBackButtonDown() override { *log << "uibc-back-down"; }
    void sendBackButtonUp() override { *log << "uibc-back-up"; }
    void sendAppSwitchButtonUp() override { *log << "uibc-appswitch-up"; }
    void sendMouseDownPendingZoomInXY(int x, int y) override { *log << pointLine("uibc-zdown", x, y); }
    void sendDoubleMouseDownPendingZoomInX0Y0X1Y1(int a, int b, int c, int d) override {
        *log << QStringLiteral("uibc-z2down %1 %2 %3 %4").arg(a).arg(b).arg(c).arg(d);
    }
    void sendDoubleMouseMovePendingZoomInX0Y0X1Y1(int a, int b, int c, int d) override {
        *log << QStringLiteral("uibc-z2move %1 %2 %3 %4").arg(a).arg(b).arg(c).arg(d);
    }
    void sendDoubleMouseUpPendingZoomInX0Y0X1Y1(int a, int b, int c, int d) override {
        *log << QStringLiteral("uibc-z2up %1 %2 %3 %4").arg(a).arg(b).arg(c).arg(d);
    }
    void sendMouseUpPendingZoomInXY(int x, int y) override { *log << pointLine("uibc-zup", x, y); }
};

struct RecES : PTLEventShareInput {
    QStringList* log;
    explicit RecES(QStringList* l) : log(l) {}
    void sendMouseDownInXY(int x, int y) override { *log << pointLine("es-down", x, y); }
    void sendMouseUpInXY(int x, int y) override { *log << pointLine("es-up", x, y); }
    void sendMouseMoveInXY(int x, int y) override { *log << pointLine("es-move", x, y); }
    void sendMouseWheelEventTypeXY(int t, int x, int y) override {
        *log << QStringLiteral("es-wheel %1 %2 %3").arg(t).arg(x).arg(y);
    }
    void sendHomeButtonDown() override { *log << "es-home-down"; }
    void sendHomeButtonUp() override { *log << "es-home-up"; }
    void sendSingleMouseDownZoomInXY(int x, int y) override { *log << pointLine("es-zdown", x, y); }
    void sendDoubleMouseDownZoomInX0Y0X1Y1(int a, int b, int c, int d) override {
        *log << QStringLiteral("es-z2down %1 %2 %3 %4").arg(a).arg(b).arg(c).arg(d);
    }
    void sendDoubleMouseMoveZoomInX0Y0X1Y1(int a, int b, int c, int d) override {
        *log << QStringLiteral("es-z2move %1 %2 %3 %4").arg(a).arg(b).arg(c).arg(d);
    }
    void sendDoubleMouseUpZoomInX0Y0X1Y1(int a, int b, int c, int d) override {
        *log << QStringLiteral("es-z2up %1 %2 %3 %4").arg(a).arg(b).arg(c).arg(d);
    }
    void sendSingleMouseUpZoomInXY(int x, int y) override { *log << pointLine("es-zup", x, y); }
    void sendMouseWheelZoomEventTypeXY(int t, int x, int y) override {
        *log << QStringLiteral("es-zwheel %1 %2 %3").arg(t).arg(x).arg(y);
    }
};

// An operator standing for a channel that connects at once.
class ImmediateOperator : public MTOperator {
protected:
    void exeStart() override { didStart(); }
};

// The parent the main controller would be: records how its child ended.
struct RecordingParent : MTOperatorParent {
    std::vector<OptionalError> stops;
    int started = 0;
    void childOperatorDidStopWithError(MTOperator*, const OptionalError& e) override { stops.push_back(e); }
    void childOperatorDidStart(MTOperator*) override { ++started; }
};

}  // namespace sstest
