// Fakes and helpers for the application core's tests: one application object for the binary,
// a bounded wait, a settings store in a scratch folder, and the main controller's children and
// services played by recording fakes.
#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

#include "app/LoomWireMainController.h"
#include "app/LoomWireServices.h"
#include "foundation/MTOperator.h"
#include "foundation/Settings.h"
#include "support/TestSupport.h"

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

// Every queued call already posted has run once a queued sentinel has.
inline void drainQueued() {
    ensureTestApp();
    bool ran = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
    [[maybe_unused]] const bool done = waitFor([&ran] { return ran; }, 5000);
}

// A connection record of a given type with fields by name.
class FakeRecord : public MCConnectionRecord {
public:
    explicit FakeRecord(LoomWireConnectionType type) : type_(type) {
        values_.insert(QStringLiteral("userFriendlyDisplayName"), QStringLiteral("Test Phone"));
        values_.insert(QStringLiteral("serialNumber"), QStringLiteral("SN123"));
        values_.insert(QStringLiteral("modelName"), QStringLiteral("TV-1"));
    }
    LoomWireConnectionType connectionType() const override { return type_; }
    QVariant value(const QString& field) const override { return values_.value(field); }
    void setValue(const QString& field, const QVariant& value) override { values_.insert(field, value); }
    ServiceInfo connectionInfoForPort(int) override { return {}; }
    ServiceInfo listeningInfoForPort(int) override { return {}; }
    ServiceInfo bidirectionalUdpListeningInfoForPort(int, int) override { return {}; }

private:
    LoomWireConnectionType type_;
    QVariantMap values_;
};

// A child operator whose start and graceful stop the test controls, and which records the
// threads its hooks ran on.
class FakeChild : public MTOperator {
public:
    QString name;
    bool autoStart = true;         // didStart() right in exeStart
    bool answersGraceStop = true;  // exeGraceStop ends it at once
    bool neverStops = false;       // ignores even a forced stop (a child that never reports)
    std::function<void()> onExeStop;
    std::vector<Qt::HANDLE> hookThreads;
    int exeStopCount = 0;

    QString className() const override { return name; }
    void finishStart() { didStart(); }
    void stopWithError(const OptionalError& error) override {
        if (neverStops) {
            return;
        }
        MTOperator::stopWithError(error);
    }

protected:
    explicit FakeChild(QString n) : name(std::move(n)) {}
    friend class MTOperator;

    void exeStart() override {
        hookThreads.push_back(QThread::currentThreadId());
        if (autoStart) {
            didStart();
        }
    }
    void exeGraceStop() override {
        hookThreads.push_back(QThread::currentThreadId());
        if (answersGraceStop) {
            MTOperator::exeGraceStop();
        }
    }
    void exeStop() override {
        hookThreads.push_back(QThread::currentThreadId());
        ++exeStopCount;
        if (onExeStop) {
            onExeStop();
        }
    }
    void willStopWithError(const OptionalError&) override {
        hookThreads.push_back(QThread::currentThreadId());
    }
};

struct ChannelLog {
    int enableKMS = 0;
    int enablePTL = 0;
    int enablePTLMulti = 0;
    int postFinishApp = 0;
};

class FakeChannel : public LoomWireMainChannel {
public:
    FakeChannel(std::shared_ptr<FakeChild> op, ChannelLog& log) : op_(std::move(op)), log_(log) {}
    std::shared_ptr<MTOperator> channelOperator() const override { return op_; }
    void enableKMS() override { ++log_.enableKMS; }
    void enablePTL() override { ++log_.enablePTL; }
    void enablePTLMulti() override { ++log_.enablePTLMulti; }
    void postFinishApp() override { ++log_.postFinishApp; }

private:
    std::shared_ptr<FakeChild> op_;
    ChannelLog& log_;
};

class FakePTL : public LoomWirePTLController {
public:
    explicit FakePTL(std::shared_ptr<FakeChild> op) : op_(std::move(op)) {}
    std::shared_ptr<MTOperator> controllerOperator() const override { return op_; }
    void outPTLWindow() override { ++outPTLWindowCount; }
    int outPTLWindowCount = 0;

private:
    std::shared_ptr<FakeChild> op_;
};

class FakeKMS : public LoomWireKMSController {
public:
    FakeKMS(std::shared_ptr<FakeChild> op, std::vector<bool>& screens)
        : op_(std::move(op)), screens_(screens) {}
    std::shared_ptr<MTOperator> controllerOperator() const override { return op_; }
    void enableScreenManager(bool on) override { screens_.push_back(on); }

private:
    std::shared_ptr<FakeChild> op_;
    std::vector<bool>& screens_;
};

// Makes fake children and keeps the latest of each for the test to drive.
class FakeFactory : public LoomWireChildFactory {
public:
    ChannelLog channelLog;
    std::vector<bool> kmsScreens;  // enableScreenManager calls, in order
    std::shared_ptr<FakeChild> channel, ptl, kms;
    FakePTL* ptlController = nullptr;  // the latest, owned by the main controller
    int channelsMade = 0, ptlsMade = 0, kmsMade = 0;
    bool channelAutoStart = true;
    // Applied to each new mode controller before it starts.
    std::function<void(FakeChild&)> configureMode;

    std::unique_ptr<LoomWireMainChannel> makeMainChannel(const std::shared_ptr<MCConnectionRecord>&,
                                                         LoomWireMainController&) override {
        channel = MTOperator::create<FakeChild>(QStringLiteral("FakeChannel"));
        channel->autoStart = channelAutoStart;
        ++channelsMade;
        return std::make_unique<FakeChannel>(channel, channelLog);
    }
    std::unique_ptr<LoomWirePTLController> makePTLController(const std::shared_ptr<MCConnectionRecord>&,
                                                             LoomWireMainController& controller) override {
        ptl = MTOperator::create<FakeChild>(QStringLiteral("FakePTL"));
        // The screen-sharing controller leaves no mode behind when it stops.
        ptl->onExeStop = [&controller] { controller.setMainState(LoomWireMainStateNone); };
        if (configureMode) {
            configureMode(*ptl);
        }
        ++ptlsMade;
        auto made = std::make_unique<FakePTL>(ptl);
        ptlController = made.get();
        return made;
    }
    std::unique_ptr<LoomWireKMSController> makeKMSController(const std::shared_ptr<MCConnectionRecord>&,
                                                             LoomWireMainController&) override {
        kms = MTOperator::create<FakeChild>(QStringLiteral("FakeKMS"));
        if (configureMode) {
            configureMode(*kms);
        }
        ++kmsMade;
        return std::make_unique<FakeKMS>(kms, kmsScreens);
    }
};

class FakeSession : public LoomWireSessionServices {
public:
    int windowState = 0;
    bool didLoad = false;
    bool incoming = false;
    std::vector<QString> calls;
    std::vector<int> statuses;
    void setConnectionStatus(int s) override { statuses.push_back(s); }
    int ptlWindowState() const override { return windowState; }
    bool ptlWindowIsDidLoad() const override { return didLoad; }
    void didClickSourceWorkingViewButton() override { calls.push_back(QStringLiteral("sourceWorking")); }
    void bringPTLWindowToFront() override { calls.push_back(QStringLiteral("front")); }
    void visiablePTLWindow() override { calls.push_back(QStringLiteral("show")); }
    void invisiablePTLWindowNotification() override { calls.push_back(QStringLiteral("hide")); }
    void closePTLWindow() override { calls.push_back(QStringLiteral("close")); }
};

class FakeMainWindow : public LoomWireMainWindowServices {
public:
    int showWindowCount = 0;
    int restartFirstLaunchCount = 0;
    int returnFromSleepCount = 0;
    QString kmsButtonTitle;
    int attentionRequests = 0;
    void showWindow() override { ++showWindowCount; }
    void requestUserAttention() override { ++attentionRequests; }
    void restartFirstLaunchView() override { ++restartFirstLaunchCount; }
    void setIsReturnFromSleep(bool) override { ++returnFromSleepCount; }
    void setKMSButtonTitle(const QString& t) override { kmsButtonTitle = t; }
};

class FakeConnectivity : public LoomWireConnectivityServices {
public:
    int opened = 0, closed = 0;
    void openDevice(MCConnectionRecord&) override { ++opened; }
    void closeDevice(MCConnectionRecord&) override { ++closed; }
};

// A main controller with fake children and services over a scratch settings file.
struct ControllerFixture {
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("TorvaneVyn.conf"))};
    FakeFactory factory;
    FakeSession session;
    FakeMainWindow mainWindow;
    FakeConnectivity connectivity;
    std::shared_ptr<LoomWireMainController> controller;

    ControllerFixture() {
        ensureTestApp();
        settings.registerStandardDefaults();
        LoomWireServices services;
        services.session = &session;
        services.mainWindow = &mainWindow;
        services.connectivity = &connectivity;
        controller = MTOperator::create<LoomWireMainController>(factory, services, settings);
    }

    // Starts a connection and waits until the main channel has started (mode 3).
    bool connect(LoomWireConnectionType type = LoomWireConnectionTypeUSB) {
        controller->startWithConnectionInfo(std::make_shared<FakeRecord>(type));
        return waitFor([this] { return controller->mainState() == LoomWireMainStateConnected; });
    }
    // The phone confirms keyboard/mouse sharing; waits until the controller counts as started.
    bool confirmKMS() {
        controller->mainChannelDidEnableKMS(nullptr);
        return waitFor([this] { return controller->state() == MTOperator::Started; });
    }
    bool confirmPTL() {
        controller->mainChannelDidEnablePTL(nullptr);
        return waitFor([this] { return factory.ptl && factory.ptl->state() == MTOperator::Started; });
    }
};
