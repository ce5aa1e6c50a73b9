// Recording fakes of the services the device event channel calls, a connection
// record that points at the simulated phone, and a fake alive-check clock.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "deviceevents/IDCCommunicator.h"
#include "deviceevents/IDCDeviceEventMessages.h"
#include "deviceevents/IDCSkinActionMessages.h"
#include "foundation/VynDeskLogger.h"
#include "mainchannel/CryptoppUtil.h"
#include "support/ForwardGate.h"
#include "support/TestSupport.h"

// The run's log goes to a folder of its own, so tests can read what was logged.
inline const bool kOwnDataHome = tvtest::wantOwnDataHome();

inline QByteArray logContents() {
    QFile f(VynDeskLogger::logFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A connection record: ports map to 127.0.0.1 and the ports given in `forwards`
// (phone port -> local port); others map to themselves.
struct FakeRecord : MCConnectionRecord {
    LoomWireConnectionType type = LoomWireConnectionTypeWifi;
    QVariantMap values{{"peerIpAddress", "127.0.0.1"},
                       {"ourIpAddress", "127.0.0.1"},
                       {"ourMacAddress", "AA:BB:CC:DD:EE:FF"}};
    QMap<int, int> forwards;
    QStringList asked;  // "tcp 7246", "listen 38001"
    // As over USB: the forwards wait for the daemon (asked one after the other on workers), and
    // those of the `gated` ports wait for the test to open the gate.
    bool waits = false;
    QList<int> gated;
    tvtest::ForwardGate gate;

    LoomWireConnectionType connectionType() const override { return type; }
    QVariant value(const QString& f) const override { return values.value(f); }
    void setValue(const QString& f, const QVariant& v) override { values.insert(f, v); }
    bool forwardsWaitForDaemon() const override { return waits; }
    ServiceInfo connectionInfoForPort(int port) override {
        if (gated.contains(port)) {
            gate.pass();
        }
        asked << QString("tcp %1").arg(port);
        return {"127.0.0.1", forwards.value(port, port)};
    }
    ServiceInfo listeningInfoForPort(int port) override {
        asked << QString("listen %1").arg(port);
        return {"127.0.0.1", port};
    }
    ServiceInfo bidirectionalUdpListeningInfoForPort(int p, int) override { return {"127.0.0.1", p}; }
};

// Every effect of the channel, as short texts in the order they happened.
struct Effects {
    QStringList list;
    void add(const QString& s) { list << s; }
};

struct FakeDelegate : IDCCommunicatorDelegate {
    Effects& e;
    bool showVynBuffer = true;
    QList<QList<IDCFileInfo>> fileLists;
    explicit FakeDelegate(Effects& effects) : e(effects) {}
    void idcDidEnableScreenShareWithResultStatus(const QString& r, const QString& s) override {
        e.add("enabled " + r + " " + s);
    }
    void idcDidReceiveClipboardText(const QString& t) override { e.add("clipboard " + t); }
    void idcDidReceiveFileListShareWithFileInfos(const QList<IDCFileInfo>& l) override {
        fileLists << l;
        e.add(QString("files %1").arg(l.size()));
    }
    void idcDidReceiveMediaShare(const IDCFileInfo& f) override { e.add("media " + f.httpUrl); }
    void idcDidChangePTLState(const QString& s) override { e.add("state " + s); }
    void idcStartDragFile(const IDCDragStartMessage& m) override { e.add("drag " + m.parameterText()); }
    void idcDidReceiveDeviceRotateChangedEvent(const IDCDeviceRotateChangedEventMessage& m) override {
        e.add(QString("rotated %1").arg(m.degree));
    }
    void idcDidReceiveFileShareStopMessage() override { e.add("share stop"); }
    void idcDidReceiveMissedCallAndMessageEvent(const IDCMessage& m) override {
        e.add("missed " + m.parameterText());
    }
    void idcDeviceNotificationIMGEvent(const IDCMessage&) override { e.add("noti img"); }
    void showImageIntoMessageBox(bool locked) override { e.add(locked ? "image locked" : "image unlocked"); }
    void idcDidReceivefileTransferCountMessage(const QString& c) override { e.add("count " + c); }
    bool answersShowVynBuffer() const override { return showVynBuffer; }
    void idcDidReceivePauseRequest() override { e.add("pause request"); }
    void idcDidReceiveResumeResponse() override { e.add("resume response"); }
    void idcDidReceiveResumeRequest() override { e.add("resume request"); }
};

struct FakeMain : IDCMainControllerServices {
    Effects& e;
    bool authComplete = false;
    bool permission = false;
    bool transferor = false;
    bool transferring = false;
    bool downloading = false;
    explicit FakeMain(Effects& effects) : e(effects) {}
    bool isAuthComplete() const override { return authComplete; }
    bool isPermission() const override { return permission; }
    void setIsPermission(bool v) override {
        permission = v;
        e.add(v ? "permission on" : "permission off");
    }
    bool isTransferor() const override { return transferor; }
    void setIsTransferor(bool v) override {
        transferor = v;
        e.add(v ? "transferor on" : "transferor off");
    }
    bool transferingFile() const override { return transferring; }
    bool transferingFileDownload() const override { return downloading; }
    void setTransferingFileDownload(bool v) override {
        downloading = v;
        e.add(v ? "downloading on" : "downloading off");
    }
    void setFileListFound(bool v) override { e.add(v ? "found on" : "found off"); }
};

struct FakeWindow : IDCPhoneWindowServices {
    Effects& e;
    int windowState = 2;
    explicit FakeWindow(Effects& effects) : e(effects) {}
    int state() const override { return windowState; }
    void didShowTipFileTranfer() override { e.add("tip"); }
    void setSourceWorkingState(int s) override { e.add(QString("source working %1").arg(s)); }
    void closeSkinWindow() override { e.add("window closed"); }
};

struct FakePopups : IDCPopupServices {
    Effects& e;
    explicit FakePopups(Effects& effects) : e(effects) {}
    void showCloseWhenChangeResolutionPopUp() override { e.add("resolution popup"); }
    void runAlertLater(const QString& title, const QString& text) override {
        e.add("alert " + title + ": " + text);
    }
};

struct FakeDesktop : IDCDesktopServices {
    Effects& e;
    explicit FakeDesktop(Effects& effects) : e(effects) {}
    void openUrlInDefaultBrowser(const QString& u) override { e.add("open " + u); }
};

struct FakeSystemInfo : MCSystemInfo {
    QString hostName() const override { return "test-mac"; }
};

struct FakeDefaults : MCUserDefaults {
    QVariantMap values;
    QVariant value(const QString& k) const override { return values.value(k); }
    void setValue(const QString& k, const QVariant& v) override { values.insert(k, v); }
    void remove(const QString& k) override { values.remove(k); }
};

// The alive check's clock, fired by hand.
struct FakeAliveTimer : IDCAliveTimer {
    int* intervalOut;
    std::function<void()>* tickOut;
    FakeAliveTimer(int* interval, std::function<void()>* tick) : intervalOut(interval), tickOut(tick) {}
    void start(int ms, std::function<void()> tick) override {
        *intervalOut = ms;
        *tickOut = std::move(tick);
    }
    void stop() override { *tickOut = nullptr; }
};

struct RecordingParent : MTOperatorParent {
    int starts = 0;
    QList<OptionalError> stops;
    void childOperatorDidStart(MTOperator*) override { ++starts; }
    void childOperatorDidStopWithError(MTOperator*, const OptionalError& e) override { stops << e; }
};

// Every fake wired together, with the effects in one list.
struct ChannelServices {
    Effects effects;
    FakeDelegate delegate{effects};
    FakeMain main{effects};
    FakeWindow window{effects};
    FakePopups popups{effects};
    FakeDesktop desktop{effects};
    FakeSystemInfo systemInfo;
    FakeDefaults defaults;
    IDCServices services() {
        return IDCServices{&delegate, &main, &window, &popups, &desktop, &systemInfo, &defaults};
    }
};
