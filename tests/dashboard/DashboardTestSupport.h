// Recording fakes of the dashboard's services, a clock the tests advance themselves, and a
// fixture that builds the controllers over them with a scratch settings file.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <vector>

#include "dashboard/DashBoardViewController.h"
#include "dashboard/DashboardActions.h"
#include "dashboard/DashboardServices.h"
#include "dashboard/LoomWireMainWindowController.h"
#include "foundation/Settings.h"
#include "support/TestSupport.h"

// The application of the dashboard's tests, with a data folder of the process's own: the log file
// is named by the second it starts in, so a test run beside it in the same second would
// otherwise empty the file this one's test reads back.
inline void ensureApp() {
    tvtest::wantWidgets();
    tvtest::wantOwnDataHome();
    ensureTestApp();
}

// Delays that run only when the test moves the clock on.
class ManualTimer : public LoomWireTimer {
public:
    Id after(double seconds, std::function<void()> fn) override {
        const Id id = next_++;
        pending_.push_back({id, now_ + seconds, std::move(fn)});
        return id;
    }
    void cancel(Id id) override {
        pending_.erase(
            std::remove_if(pending_.begin(), pending_.end(), [id](const Entry& e) { return e.id == id; }),
            pending_.end());
    }
    // Runs everything due up to now + seconds, in time order (calls scheduled meanwhile too).
    void advance(double seconds) {
        const double end = now_ + seconds;
        for (;;) {
            auto it = std::min_element(pending_.begin(), pending_.end(),
                                       [](const Entry& a, const Entry& b) { return a.due < b.due; });
            if (it == pending_.end() || it->due > end + 1e-9) {
                break;
            }
            now_ = std::max(now_, it->due);
            auto fn = std::move(it->fn);
            pending_.erase(it);
            fn();
        }
        now_ = end;
    }
    size_t pendingCount() const { return pending_.size(); }
    double now() const { return now_; }

private:
    struct Entry {
        Id id;
        double due;
        std::function<void()> fn;
    };
    std::vector<Entry> pending_;
    double now_ = 0.0;
    Id next_ = 1;
};

class FakeRecord : public MCConnectionRecord {
public:
    explicit FakeRecord(LoomWireConnectionType type) : type_(type) {}
    LoomWireConnectionType connectionType() const override { return type_; }
    QVariant value(const QString& field) const override { return fields_.value(field); }
    void setValue(const QString& field, const QVariant& value) override { fields_[field] = value; }
    ServiceInfo connectionInfoForPort(int) override { return {}; }
    ServiceInfo listeningInfoForPort(int) override { return {}; }
    ServiceInfo bidirectionalUdpListeningInfoForPort(int, int) override { return {}; }

private:
    LoomWireConnectionType type_;
    QVariantMap fields_;
};

class FakeAppCore : public DashboardAppCore {
public:
    bool hasConnectionRecord() const override { return recordPresent; }
    int mainChannelState() const override { return channelState; }
    void startWithConnectionInfo(std::shared_ptr<MCConnectionRecord> record) override {
        started.push_back(record);
        recordPresent = true;
    }
    void exeGraceStop() override { ++graceStops; }
    bool isSleeping() const override { return sleeping; }
    void ignoreDeviceAddEvent() override { ++ignoredAdds; }
    bool isTabletMode() const override { return tablet; }
    int mainState() const override { return state; }
    void setMainState(int s) override {
        state = s;
        for (auto& o : observers) {
            o(s);
        }
    }
    void observeMainState(std::function<void(int)> observer) override {
        observer(state);
        observers.push_back(std::move(observer));
    }
    bool isKMSEnabled() const override { return kmsEnabled; }
    bool isDisconnectPopup() const override { return disconnectPopup; }
    bool isChangeModePopUp() const override { return changeModePopup; }
    LoomWireConnectionType connectionType() const override { return type; }
    int ptlType() const override { return ptl; }
    void terminateApp() override { ++terminations; }
    void popUpDidClosedWithSenderTag(int tag) override { tags.push_back(tag); }
    void activateApplication() override { ++activations; }

    bool recordPresent = false;
    int channelState = 0;
    bool sleeping = false;
    bool tablet = false;
    int state = 0;
    bool kmsEnabled = false;
    bool disconnectPopup = false;
    bool changeModePopup = false;
    LoomWireConnectionType type = LoomWireConnectionTypeNone;
    int ptl = 1;
    std::vector<std::shared_ptr<MCConnectionRecord>> started;
    std::vector<std::function<void(int)>> observers;
    std::vector<int> tags;
    int graceStops = 0;
    int ignoredAdds = 0;
    int terminations = 0;
    int activations = 0;
};

class FakeConnectivity : public DashboardConnectivity {
public:
    bool isRunning() const override { return running; }
    void stop() override { calls.push_back("stop"); }
    void start() override { calls.push_back("start"); }
    std::vector<LoomWireUSBDeviceInfo> devices() const override { return attached; }
    void setIsRunConnect(const QString& suid, bool v) override {
        if (v) {
            runConnect.push_back(suid);
        }
    }
    void connectAfterSleep() override { calls.push_back("connectAfterSleep"); }
    void restartConnLib() override { calls.push_back("restartConnLib"); }
    void preInitialize() override { calls.push_back("preInitialize"); }
    void checkDriver(std::function<void(bool)> done) override {
        calls.push_back("checkDriver");
        done(driver);
    }
    std::shared_ptr<MCConnectionRecord> makeConnectionRecord(LoomWireConnectionType t, const QString& suid,
                                                             const QString& ip) override {
        auto record = std::make_shared<FakeRecord>(t);
        record->setValue("suid", suid);
        record->setValue("peerIpAddress", ip);
        return record;
    }

    static LoomWireUSBDeviceInfo phone(int n) {
        return {QStringLiteral("SUID-%1").arg(n),
                QStringLiteral("Model %1").arg(n),
                QStringLiteral("SER%1").arg(n),
                QStringLiteral("LID_0x%1").arg(n),
                n,
                quint32(0x100 + n)};
    }
    void attach(int count) {
        attached.clear();
        for (int i = 1; i <= count; ++i) {
            attached.push_back(phone(i));
        }
    }
    int count(const char* call) const {
        return int(std::count(calls.begin(), calls.end(), std::string(call)));
    }

    bool running = false;
    bool driver = true;
    std::vector<LoomWireUSBDeviceInfo> attached;
    std::vector<std::string> calls;
    std::vector<QString> runConnect;
};

class FakeSession : public DashboardSession {
public:
    void setShouldConnectAgain(bool v) override { shouldConnectAgain.push_back(v); }
    void setIsVynShowing(bool v) override { vynShowing.push_back(v); }
    void enableScreenSaver() override { ++screenSaver; }
    bool shouldReInitService() const override { return reInit; }
    bool getDateDifference() override { return updateDue; }
    void openMenuContent() override { ++opens; }
    bool isFullScreenWindowVisible() const override { return fullScreen; }
    void clickFullRotate() override { ++fullRotations; }
    void rotateSkinWindow() override { ++rotations; }
    void didClickSideBySideButton() override { sideBySide = !sideBySide; }
    bool sideBySideEnable() const override { return sideBySide; }

    std::vector<bool> shouldConnectAgain;
    std::vector<bool> vynShowing;
    int screenSaver = 0;
    bool reInit = false;
    bool updateDue = false;
    int opens = 0;
    bool fullScreen = false;
    int fullRotations = 0;
    int rotations = 0;
    bool sideBySide = false;
};

class FakeViews : public DashboardViews {
public:
    void showUSBDisconnectUI() override { ++usbDisconnectViews; }
    void changeConnectionState(int s) override { states.push_back(s); }
    void setFirstLaunchState(int s) override { firstLaunchStates.push_back(s); }
    void setDeviceNameViaConnectLabel(const QString& t) override { label = t; }
    bool isDashboardShowing() const override { return dashboard; }
    void changeMode() override { ++modeChanges; }
    void actionPhoneMirroring() override { ++mirroring; }
    void showAboutUI() override { ++abouts; }

    int usbDisconnectViews = 0;
    std::vector<int> states;
    std::vector<int> firstLaunchStates;
    QString label;
    bool dashboard = false;
    int modeChanges = 0;
    int mirroring = 0;
    int abouts = 0;
};

class FakePopups : public DashboardPopups {
public:
    void showAuthenticationPopup(const QString& key, const QString& name,
                                 std::function<void(int)> onClose) override {
        passKey = key;
        deviceName = name;
        close = std::move(onClose);
    }
    void closeAuthenticationPopup() override { ++authClosed; }
    void showPreferencePopup() override { ++preferences; }
    void closeKMSIndicatorWindow() override { ++indicatorClosed; }
    bool isIncomingCallShowing() const override { return incomingCall; }
    void terminateIncomingCallBubble() override { ++callBubbleEnded; }
    void showCheckingUpdatePopup() override { ++checkingUpdate; }

    QString passKey;
    QString deviceName;
    std::function<void(int)> close;
    int authClosed = 0;
    int preferences = 0;
    int indicatorClosed = 0;
    bool incomingCall = false;
    int callBubbleEnded = 0;
    int checkingUpdate = 0;
};

class FakeSystem : public DashboardSystem {
public:
    bool isRegisteredShortCut(int key, Qt::KeyboardModifiers mods) const override {
        return DashboardSystem::isRegisteredShortCut(key, mods) || (key == hotKey && mods == hotModifiers);
    }
    bool isBlockedByFireWall() const override { return blocked; }
    void openUrl(const QUrl& url) override { opened.push_back(url); }
    void checkLiveUpdate() override { ++updateChecks; }

    int hotKey = Qt::Key_F5;
    Qt::KeyboardModifiers hotModifiers = Qt::ControlModifier | Qt::AltModifier;
    bool blocked = false;
    std::vector<QUrl> opened;
    int updateChecks = 0;
};

class RecordingDelegate : public LoomWireMainDelegate {
public:
    void willBeStartDeviceNotify() override { ++starts; }
    int starts = 0;
};

// Records every posting of the named notifications.
class NotificationLog {
public:
    explicit NotificationLog(const QStringList& names) {
        for (const QString& name : names) {
            observers_.add(name, [this](const Notification& n) { posted.push_back(n); });
        }
    }
    int count(const QString& name) const {
        return int(std::count_if(posted.begin(), posted.end(),
                                 [&](const Notification& n) { return n.name == name; }));
    }
    std::vector<Notification> posted;

private:
    NotificationObserverSet observers_;
};

class DashboardFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        settings = std::make_unique<Settings>(dir.filePath("settings.conf"));
        services =
            DashboardServices{&core, &connectivity, &session, &views, &popups, &system, &timer, &delegate};
    }
    std::unique_ptr<LoomWireMainWindowController> makeController() {
        return std::make_unique<LoomWireMainWindowController>(services, *settings);
    }

    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    FakeAppCore core;
    FakeConnectivity connectivity;
    FakeSession session;
    FakeViews views;
    FakePopups popups;
    FakeSystem system;
    ManualTimer timer;
    RecordingDelegate delegate;
    DashboardServices services;
};

// The dashboard's controller and actions over a core of the test's choosing, with settings in a
// folder of the test's own and a timer the test steps.
template <class Core>
class DashboardControllerFixture : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
    QTemporaryDir dir;
    Settings settings{dir.filePath("s.conf")};
    Core core;
    ManualTimer timer;
    DashboardActions actions{core, settings, timer};
    DashBoardViewController dashboard{core, actions};
};
